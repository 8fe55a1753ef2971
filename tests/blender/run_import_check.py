#!/usr/bin/env python3
"""Writes OBJ files with the engine and imports them into Blender; exits 77 (skipped) without Blender."""
import os
import shutil
import subprocess
import sys

writer, folder = sys.argv[1], sys.argv[2]
blender = shutil.which("blender") or ("/usr/bin/blender" if os.path.exists("/usr/bin/blender") else None)
if not blender:
    print("Blender is not installed; skipping the import check")
    sys.exit(77)

shutil.rmtree(folder, ignore_errors=True)
subprocess.run([writer, folder], check=True)
script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_in_blender.py")
result = subprocess.run([blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python", script, "--", folder],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
print(result.stdout)
sys.exit(0 if result.returncode == 0 else 1)
