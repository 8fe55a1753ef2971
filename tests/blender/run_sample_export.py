#!/usr/bin/env python3
"""Exports the sample job of examples/ with quorvane-engine into a batch folder and checks it in Blender.

usage: run_sample_export.py obj ENGINE EXAMPLES WORK
       run_sample_export.py addon ENGINE EXAMPLES WORK QUORVANE INSTALL_ADDON_CHECK_SH
       run_sample_export.py whole ENGINE EXAMPLES WORK QUORVANE INSTALL_ADDON_CHECK_SH

"obj": Blender's own OBJ importer reads the exported source.obj with the faces, vertices and corner
UVs the file holds. "addon": the installed add-on imports the batch manifest written beside it.
"whole": the job with no mesh group selected and its gold foil given a film weight of 0.8 at a
thickness of 0: source.obj holds the whole model, no extras file is written, no film is in the
MaterialX document, and the add-on imports the model once and sets no film.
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

job_path = os.path.join(examples, "job.json")
with open(job_path, encoding="utf-8") as handle:
    job = json.load(handle)
product = re.sub(r"[^A-Za-z0-9_-]", "_", job["asset_name"])
shutil.rmtree(work, ignore_errors=True)
batch = os.path.join(work, "Universal_20260301_101500")
scene = os.path.join(batch, product)
os.makedirs(batch)
if mode == "whole":
    job["selected_groups"] = []
    for key in ("obj_path", "pdf_path"):
        job[key] = os.path.join(os.path.abspath(examples), job[key])
    gold = next(layer for layer in job["layers_for_export"] if layer["name"] == "Gold Foil")
    gold.update({"thin_film_weight": 0.8, "thin_film": 0.8, "thin_film_thickness_nm": 0.0})
    job_path = os.path.join(work, "job.json")
    with open(job_path, "w", encoding="utf-8") as handle:
        json.dump(job, handle, indent=2)
run = subprocess.run([engine, "export", job_path, "-o", scene],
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
if mode == "whole":
    model = obj_expectation(job["obj_path"])
    source = obj_expectation(os.path.join(scene, "source.obj"))
    with open(os.path.join(scene, "Label_Recipe.json"), encoding="utf-8") as handle:
        recipe = json.load(handle)
    with open(os.path.join(scene, "Label_Shader.mtlx"), encoding="utf-8") as handle:
        mtlx = handle.read()
    gold = next(layer for layer in recipe["layers"] if layer["name"] == "Gold Foil")
    problems = [what for ok, what in [
        (source["faces"] == model["faces"],
         "source.obj has %d of the model's %d faces" % (source["faces"], model["faces"])),
        (not os.path.exists(os.path.join(scene, "extras.obj")), "extras.obj written"),
        (not os.path.exists(os.path.join(scene, "extras_geo.usda")), "extras_geo.usda written"),
        (recipe["extra_groups"] == [], "extra groups %s" % recipe["extra_groups"]),
        ((gold["thin_film_weight"], gold["thin_film_thickness_nm"]) == (0.8, 0.0), "recipe film %s" % gold),
        ("thin_film" not in mtlx, "a film in Label_Shader.mtlx"),
    ] if not ok]
    if problems:
        sys.exit("\n".join(problems))
    with open(os.path.join(work, "expected.json"), "w", encoding="utf-8") as handle:
        json.dump({"model": model, "product": job["asset_name"]}, handle)
    check = subprocess.run(["bash", install_check, quorvane, os.path.join(here, "whole_import_check.py"), manifest,
                            os.path.join(work, "expected.json")], timeout=300)
    sys.exit(check.returncode)
expected = {name: obj_expectation(os.path.join(scene, name)) for name in ("source.obj", "extras.obj")}
with open(os.path.join(work, "expected.json"), "w", encoding="utf-8") as handle:
    json.dump({"objects": expected, "job": job}, handle)
check = subprocess.run(["bash", install_check, quorvane, os.path.join(here, "sample_import_check.py"), manifest,
                        os.path.join(work, "expected.json")], timeout=300)
sys.exit(check.returncode)
