# Run inside Blender after the add-on was installed:
#   blender -b --factory-startup --python whole_import_check.py -- MANIFEST EXPECTED_JSON
# Imports an export of the whole model (no mesh group selected) through the add-on's operator: the
# model comes in once, and the layer whose film thickness is 0 gets no film.
import json
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_helpers import addon_module, enable_addon, find_input  # noqa: E402

MANIFEST, EXPECTED = sys.argv[sys.argv.index("--") + 1 :][:2]
with open(EXPECTED, encoding="utf-8") as handle:
    expected = json.load(handle)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


bpy.ops.wm.read_homefile(use_empty=True)
enable_addon()
check(bpy.ops.import_scene.brelvik(filepath=MANIFEST) == {"FINISHED"}, "the import did not finish")
meshes = [o for o in bpy.data.objects if o.type == "MESH"]
faces = sum(len(o.data.polygons) for o in meshes)
check(faces == expected["model"]["faces"], "%d faces imported, the model has %d" % (faces, expected["model"]["faces"]))
names = sorted(o.name for o in meshes)
check(not any("." in n for n in names), "objects imported twice: %s" % names)

scene = os.path.join(os.path.dirname(MANIFEST), json.load(open(MANIFEST, encoding="utf-8"))["assets"][0]["name"])
with open(os.path.join(scene, "Label_Recipe.json"), encoding="utf-8") as handle:
    recipe = json.load(handle)
gold = next(layer for layer in recipe["layers"] if layer["name"] == "Gold Foil")
check(addon_module().thin_film_thickness(gold) == 0.0, "the add-on reads a film of %s nm" %
      addon_module().thin_film_thickness(gold))
material = bpy.data.materials.get("Brelvik_" + expected["product"])
shader = material.node_tree.nodes.get("Shader_Gold Foil") if material else None
check(shader is not None, "no Principled BSDF for Gold Foil")
if shader is not None:
    film = find_input(shader, ("Thin Film Thickness",))  # Blender 4.2 and later
    check(film is None or film.default_value == 0.0, "Gold Foil has a film of %s nm" % (film and film.default_value))

if failures:
    raise SystemExit("\n".join(failures))
print("BRELVIK WHOLE OK")
