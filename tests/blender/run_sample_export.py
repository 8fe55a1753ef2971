#!/usr/bin/env python3
"""Exports the sample job of examples/ with quorvane-engine into a batch folder and checks it in Blender.

usage: run_sample_export.py obj ENGINE EXAMPLES WORK
       run_sample_export.py addon ENGINE EXAMPLES WORK QUORVANE INSTALL_ADDON_CHECK_SH

"obj": Blender's own OBJ importer reads the exported source.obj with the faces, vertices and corner
UVs the file holds. "addon": the installed add-on imports the batch manifest written beside it.
Exits 77 (skipped) without Blender.
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys

mode, engine, examples, work = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
blender = shutil.which("blender") or ("/usr/bin/blender" if os.path.exists("/usr/bin/blender") else None)
if not blender:
    print("Blender is not installed; skipping the sample export check")
    sys.exit(77)

with open(os.path.join(examples, "job.json"), encoding="utf-8") as handle:
    job = json.load(handle)
product = re.sub(r"[^A-Za-z0-9_-]", "_", job["asset_name"])
shutil.rmtree(work, ignore_errors=True)
batch = os.path.join(work, "Universal_20260301_101500")
scene = os.path.join(batch, product)
os.makedirs(batch)
run = subprocess.run([engine, "export", os.path.join(examples, "job.json"), "-o", scene],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600)
print(run.stdout, run.stderr)
if run.returncode != 0:
    sys.exit("the export failed")
result = json.loads(run.stdout.strip().splitlines()[-1])
assert os.path.samefile(result["scene_dir"], scene), result


def write_batch_manifest(folder, names):
    """Brelvik_Batch.json as the studio's batch export writes it."""
    manifest = {
        "brelvik_batch": True,
        "version": "1.0",
        "export_date": datetime.datetime.now().strftime("%Y-%m-%dT%H:%M:%S"),
        "asset_count": len(names),
        "assets": [{"name": n, "recipe_path": "./%s/Label_Recipe.json" % n, "obj_path": "./%s/source.obj" % n}
                   for n in names],
    }
    path = os.path.join(folder, "Brelvik_Batch.json")
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(manifest, handle, indent=2, ensure_ascii=False)
    return path


def obj_expectation(path):
    """Faces, used vertices and every corner's UV of an OBJ file, in file order."""
    uvs, faces, used, corners = [], 0, set(), []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "vt":
                uvs.append([float(parts[1]), float(parts[2])])
            elif parts[0] == "f":
                faces += 1
                for corner in parts[1:]:
                    refs = corner.split("/")
                    used.add(int(refs[0]))
                    corners.append(uvs[int(refs[1]) - 1])
    return {"faces": faces, "vertices": len(used), "corner_uvs": corners}


if mode == "obj":
    with open(os.path.join(work, "expected.json"), "w", encoding="utf-8") as handle:
        json.dump({os.path.relpath(os.path.join(scene, "source.obj"), work):
                   obj_expectation(os.path.join(scene, "source.obj"))}, handle)
    check = subprocess.run([blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python",
                            os.path.join(here, "check_in_blender.py"), "--", work],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    print(check.stdout)
    sys.exit(0 if check.returncode == 0 else 1)

quorvane, install_check = sys.argv[5:7]
manifest = write_batch_manifest(batch, [product])
expected = {name: obj_expectation(os.path.join(scene, name)) for name in ("source.obj", "extras.obj")}
with open(os.path.join(work, "expected.json"), "w", encoding="utf-8") as handle:
    json.dump({"objects": expected, "job": job}, handle)
check = subprocess.run(["bash", install_check, quorvane, os.path.join(here, "sample_import_check.py"), manifest,
                        os.path.join(work, "expected.json")], timeout=300)
sys.exit(check.returncode)
