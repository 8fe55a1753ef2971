# Brelvik start-up script. Quorvane writes it into the newest batch folder, with the manifest's path in
# place of the quoted placeholder below, and starts Blender with "--python" on it. Blender registers
# add-ons after start-up scripts have run, so the import waits for the Brelvik operator.
import bpy

BRELVIK_MANIFEST = "__BRELVIK_MANIFEST__"


def _bk_autoload():
    if "brelvik" not in dir(bpy.ops.import_scene):
        return 1.0
    try:
        bpy.ops.import_scene.brelvik(filepath=BRELVIK_MANIFEST)
    except Exception as error:
        print("Brelvik Autoload Error:", error)
    return None


bpy.app.timers.register(_bk_autoload, first_interval=1.0)
