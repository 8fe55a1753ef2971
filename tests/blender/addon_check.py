# Run inside Blender: the installed add-on must be listed, enable cleanly and register its operator.
import addon_utils
import bpy

names = [m.__name__ for m in addon_utils.modules(refresh=True)]
assert "brelvik_importer" in names, names
errors = []
module = addon_utils.enable("brelvik_importer", default_set=True, handle_error=lambda e: errors.append(e))
assert module is not None and not errors, errors
# hasattr() on bpy.ops sub-modules is always true, so look the operator up by name.
assert "brelvik" in dir(bpy.ops.import_scene), dir(bpy.ops.import_scene)
print("BRELVIK ADDON OK")
