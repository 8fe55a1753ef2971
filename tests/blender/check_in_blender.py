# Runs inside Blender: imports each OBJ named in expected.json and compares what Blender finds.
import json
import os
import sys

import bpy

folder = sys.argv[sys.argv.index("--") + 1]
with open(os.path.join(folder, "expected.json"), encoding="utf-8") as f:
    expected = json.load(f)

failures = []
for name, want in expected.items():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.obj_import(filepath=os.path.join(folder, name))
    meshes = [o.data for o in bpy.context.scene.objects if o.type == "MESH"]
    faces = sum(len(m.polygons) for m in meshes)
    vertices = sum(len(m.vertices) for m in meshes)
    if faces != want["faces"] or vertices != want["vertices"]:
        failures.append(f"{name}: {faces} faces, {vertices} vertices; expected {want['faces']}, {want['vertices']}")
        continue
    if not all(m.uv_layers for m in meshes):
        failures.append(f"{name}: no UVs after import")
        continue
    got = [tuple(l.uv) for m in meshes for l in m.uv_layers.active.data]
    if len(got) != len(want["corner_uvs"]):
        failures.append(f"{name}: {len(got)} UV corners, expected {len(want['corner_uvs'])}")
        continue
    for k, (g, w) in enumerate(zip(got, want["corner_uvs"])):
        if abs(g[0] - w[0]) > 1e-5 or abs(g[1] - w[1]) > 1e-5:
            failures.append(f"{name}: corner {k} has UV {g}, expected {tuple(w)}")
            break
    print(f"checked {name}: {faces} faces, {vertices} vertices, {len(got)} UV corners")

if failures:
    raise SystemExit("\n".join(failures))
