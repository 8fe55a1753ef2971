#!/usr/bin/env python3
"""Runs the Blender start-up script that Quorvane wrote against stub bpy and addon_utils modules.

usage: bootstrap_stub_check.py SCRIPT EXPECTED_MANIFEST_FILE

Checks that the script reads back the manifest path held (UTF-8) in EXPECTED_MANIFEST_FILE, registers
its timer at 1.0 s, asks to be called again (1.0) while the import operator is missing, enabling the
add-on once for the session only, gives one "Brelvik Autoload:" hint after 30 tries, imports once the
operator exists (None), and prints "Brelvik Autoload Error:" when the import fails. Prints
"BOOTSTRAP STUB OK" when everything held.
"""
import contextlib
import io
import runpy
import sys
import types

script, expected_file = sys.argv[1:3]
with open(expected_file, encoding="utf-8") as handle:
    expected = handle.read()


class ImportScene:
    def __init__(self):
        self.calls = []
        self.fail = False

    def __dir__(self):
        return ["obj"] + (["brelvik"] if hasattr(self, "brelvik") else [])


scene = ImportScene()
timers = []
enables = []
bpy = types.ModuleType("bpy")
bpy.ops = types.SimpleNamespace(import_scene=scene)
bpy.app = types.SimpleNamespace(
    timers=types.SimpleNamespace(register=lambda fn, first_interval=0.0: timers.append((fn, first_interval)))
)
addon_utils = types.ModuleType("addon_utils")
addon_utils.enable = lambda name, **kwargs: enables.append((name, kwargs))
sys.modules["bpy"] = bpy
sys.modules["addon_utils"] = addon_utils

namespace = runpy.run_path(script, run_name="__main__")
assert namespace["BRELVIK_MANIFEST"] == expected, (namespace["BRELVIK_MANIFEST"], expected)
assert len(timers) == 1 and timers[0][1] == 1.0, timers
timer = timers[0][0]

printed = io.StringIO()
with contextlib.redirect_stdout(printed):
    answers = [timer() for _ in range(35)]
assert answers == [1.0] * 35, answers
assert len(enables) == 1 and enables[0][0] == "brelvik_importer", enables
assert enables[0][1].get("default_set") is False, enables
assert printed.getvalue().count("Brelvik Autoload:") == 1, printed.getvalue()


def brelvik(filepath):
    scene.calls.append(filepath)
    if scene.fail:
        raise RuntimeError("cannot read the batch")
    return {"FINISHED"}


scene.brelvik = brelvik
assert timer() is None
assert scene.calls == [expected], scene.calls

scene.fail = True
printed = io.StringIO()
with contextlib.redirect_stdout(printed):
    assert timer() is None
assert "Brelvik Autoload Error: cannot read the batch" in printed.getvalue(), printed.getvalue()
print("BOOTSTRAP STUB OK")
