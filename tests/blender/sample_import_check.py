# Run inside Blender after the add-on was installed:
#   blender -b --factory-startup --python sample_import_check.py -- MANIFEST EXPECTED_JSON
# Imports the exported sample batch through the add-on's operator and compares the scene with the
# job and the exported files.
import json
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_helpers import enable_addon, find_input, linked_from  # noqa: E402

MANIFEST, EXPECTED = sys.argv[sys.argv.index("--") + 1 :][:2]
with open(EXPECTED, encoding="utf-8") as handle:
    expected = json.load(handle)
job = expected["job"]
scene = os.path.join(os.path.dirname(MANIFEST), json.load(open(MANIFEST, encoding="utf-8"))["assets"][0]["name"])


def srgb_to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


bpy.ops.wm.read_homefile(use_empty=True)
enable_addon()
check(bpy.ops.import_scene.brelvik(filepath=MANIFEST) == {"FINISHED"}, "the import did not finish")

# One collection named after the product, holding the label body and the extras (the cap).
collections = {c.name: c for c in bpy.context.scene.collection.children}
check(list(collections) == [job["asset_name"]], "collections %s" % list(collections))
objects = list(collections[job["asset_name"]].objects) if job["asset_name"] in collections else []
material_name = "Brelvik_" + job["asset_name"]
body = [o for o in objects if any(m and m.name == material_name for m in o.data.materials)]
others = [o for o in objects if o not in body]
check(len(body) == 1 and len(others) == 1, "objects %s" % [o.name for o in objects])
for obj, file_name in zip(body + others, ("source.obj", "extras.obj")):
    want = expected["objects"][file_name]
    check(len(obj.data.vertices) == want["vertices"],
          "%s: %d vertices, %d expected" % (file_name, len(obj.data.vertices), want["vertices"]))
    check(len(obj.data.polygons) == want["faces"], "%s: %d faces" % (file_name, len(obj.data.polygons)))
    check([u.name for u in obj.data.uv_layers] == ["UVMap"], "%s: UV layers %s" % (file_name, obj.data.uv_layers))

# The material: base.png as the label image, one mask texture per layer of the job.
tree = bpy.data.materials[material_name].node_tree if material_name in bpy.data.materials else None
check(tree is not None, "no material " + material_name)
if tree:
    nodes = tree.nodes
    images = {n.name: (os.path.relpath(bpy.path.abspath(n.image.filepath), scene), n.image.colorspace_settings.name)
              for n in nodes if n.bl_idname == "ShaderNodeTexImage"}
    want_images = {"Tex_BaseColor": (os.path.join("textures", "base.png"), "sRGB")}
    for layer in job["layers_for_export"]:
        stem = "".join(c if c.isascii() and (c.isalnum() or c == "_") else "_" for c in layer["name"])
        want_images["Mask_" + layer["name"]] = (os.path.join("textures", "mask_" + stem + ".png"), "Non-Color")
    check(images == want_images, "image nodes %s" % images)
    for name, (path, _) in want_images.items():
        check(os.path.isfile(os.path.join(scene, path)), "missing " + path)
        if name in nodes:
            image = nodes[name].image
            check(tuple(image.size)[0] in (job["res_val"],) or tuple(image.size)[1] == job["res_val"],
                  "%s is %s, not sized to %d" % (name, tuple(image.size), job["res_val"]))

    # The Principled values of one layer: the gold foil of the job.
    gold = next(layer for layer in job["layers_for_export"] if layer["name"] == "Gold Foil")
    shader = nodes.get("Shader_Gold Foil")
    check(shader is not None and shader.bl_idname == "ShaderNodeBsdfPrincipled", "no Principled BSDF for Gold Foil")
    if shader:
        values = [
            (("Metallic",), gold["metallic"]),
            (("Roughness",), gold["roughness"]),
            (("Coat Weight", "Clearcoat"), gold["coating"]),
            (("Base Color",), [srgb_to_linear(c) for c in gold["diffuse_rgb"]] + [1.0]),
        ]
        for names, want in values:
            socket = find_input(shader, names)
            got = list(socket.default_value) if isinstance(want, list) else [socket.default_value]
            want = want if isinstance(want, list) else [want]
            check(not socket.is_linked and all(abs(g - w) < 1e-4 for g, w in zip(got, want)),
                  "Gold Foil %s: %s, expected %s" % (names[0], got, want))
        mix = nodes.get("Mix_Gold Foil")
        check(mix is not None and linked_from(mix.inputs[2]) == "Shader_Gold Foil", "Gold Foil is not mixed in")
        check(mix is not None and linked_from(mix.inputs[1]) == "Mix_Dots", "Gold Foil does not lie over Dots")

if failures:
    raise SystemExit("\n".join(failures))
print("BRELVIK SAMPLE OK")
