#!/usr/bin/env python3
"""The studio's host launch with the real Blender, under a display: a batch of two products exported by
quorvane-engine, the add-on freshly installed (not enabled), and the "Blender" button pressed through
brelvik_send_dcc_check. Blender is a wrapper that runs the real Blender with the arguments the studio
gave plus a checker that records the imported products and quits. Every product must be imported
within 60 s of the launch.

usage: run_send_dcc_check.py QUORVANE ENGINE SEND_DCC_CHECK EXAMPLES WORK
Exits 77 (skipped) without Blender or without a display.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

quorvane, engine, send_dcc, examples, work = sys.argv[1:6]
blender = shutil.which("blender")
if not blender:
    print("Blender is not installed; skipping")
    sys.exit(77)
if not os.environ.get("DISPLAY"):
    print("no display; run under xvfb-run")
    sys.exit(77)

# No backslash anywhere in these paths: Blender loads no images from such folders.
shutil.rmtree(work, ignore_errors=True)
home, config, appdata = (os.path.join(work, n) for n in ("home", "config", "appdata"))
for d in (home, config, appdata):
    os.makedirs(d)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, APPDATA=appdata)
env.pop("BLENDER_USER_SCRIPTS", None)
version = re.search(r"Blender (\d+\.\d+)", subprocess.run([blender, "--version"], stdout=subprocess.PIPE,
                                                           text=True, env=env).stdout).group(1)
os.makedirs(os.path.join(config, "blender", version))  # the installer fills existing version folders only
install = subprocess.run([quorvane, "--install-dcc-plugins", "--blender"], stdout=subprocess.PIPE, text=True,
                         env=dict(env, QT_QPA_PLATFORM="offscreen"))
print(install.stdout)
assert install.returncode == 0, install.stdout

# Two products over the sample artwork.
with open(os.path.join(examples, "job.json"), encoding="utf-8") as handle:
    job = json.load(handle)
for key in ("pdf_path", "obj_path"):
    job[key] = os.path.join(examples, job[key])
jobs = []
PRODUCTS = ["Aurora Spring Bottle", "Second Bottle"]
for name in PRODUCTS:
    path = os.path.join(work, name.replace(" ", "_") + ".json")
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(dict(job, asset_name=name), handle)
    jobs.append(path)
project = os.path.join(work, "Project")
batch = subprocess.run([engine, "batch", "-o", os.path.join(project, "USD"), "--res", "1024"] + jobs,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
assert batch.returncode == 0, batch.stderr

result_path = os.path.join(work, "result.json")
pid_path = os.path.join(work, "blender.pid")
checker = os.path.join(work, "checker.py")
with open(checker, "w", encoding="utf-8") as handle:
    handle.write('''import json, os, time
import bpy
START = time.time()
WANTED = %r
def _check():
    names = sorted(c.name for c in bpy.data.collections)
    done = set(WANTED) <= set(names)
    if done or time.time() - START > 90:
        with open(%r, "w", encoding="utf-8") as out:
            json.dump({"collections": names, "seconds": time.time() - START}, out)
        os._exit(0)
    return 0.25
bpy.app.timers.register(_check, first_interval=0.25)
''' % (PRODUCTS, result_path))
wrapper = os.path.join(work, "blender_wrapper.sh")
with open(wrapper, "w", encoding="utf-8") as handle:
    handle.write('#!/bin/sh\necho $$ > %s\nexec %s --factory-startup -noaudio "$@" --python %s > %s 2>&1\n'
                 % (pid_path, blender, checker, os.path.join(work, "blender.log")))
os.chmod(wrapper, 0o755)
os.makedirs(os.path.join(appdata, "Brelvik", "config"), exist_ok=True)
with open(os.path.join(appdata, "Brelvik", "config", "dcc_paths.json"), "w", encoding="utf-8") as handle:
    json.dump({"blender": wrapper, "c4d": "", "houdini": ""}, handle, indent=4)

launched = time.time()
press = subprocess.run([send_dcc, project], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       env=dict(env, QT_QPA_PLATFORM="offscreen"))
print(press.stdout)
assert press.returncode == 0, press.stdout
while not os.path.exists(result_path) and time.time() - launched < 100:
    time.sleep(0.25)
if not os.path.exists(result_path):
    try:
        with open(pid_path) as handle:
            os.kill(int(handle.read()), signal.SIGKILL)
    except (OSError, ValueError):
        pass
    with open(os.path.join(work, "blender.log"), encoding="utf-8", errors="replace") as handle:
        print(handle.read())
    sys.exit("Blender imported nothing")
with open(result_path, encoding="utf-8") as handle:
    result = json.load(handle)
elapsed = time.time() - launched
print("imported %s, %.1f s after the launch" % (result["collections"], elapsed))
# The empty start-up scene brings its own "Collection".
if sorted(set(result["collections"]) - {"Collection"}) != PRODUCTS or elapsed > 60:
    with open(os.path.join(work, "blender.log"), encoding="utf-8", errors="replace") as handle:
        print(handle.read())
    sys.exit("not every product was imported within 60 s")
shutil.rmtree(work, ignore_errors=True)
