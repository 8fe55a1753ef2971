# Run inside Blender after the add-on was installed (and not enabled):
#   blender -b --factory-startup --python bootstrap_check.py -- ENGINE EXAMPLES
# Exports the sample job with "quorvane-engine batch --bootstrap", runs the start-up script it wrote and
# calls its timer (timers never fire in the background) with the add-on disabled: the first call
# enables the add-on for the session and imports the batch.
import json
import os
import runpy
import shutil
import subprocess
import sys
import tempfile

import addon_utils
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_helpers import ADDON, operator_registered  # noqa: E402

ENGINE, EXAMPLES = sys.argv[sys.argv.index("--") + 1 :][:2]
# Blender loads no images from folders whose path holds a backslash, so the folder has none.
work = tempfile.mkdtemp(prefix="brelvik_bootstrap_")
run = subprocess.run([ENGINE, "batch", "-o", os.path.join(work, "Project", "USD"), "--res", "1024", "--bootstrap",
                      os.path.join(EXAMPLES, "job.json")], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
if run.returncode != 0:
    raise SystemExit("the batch failed: " + run.stderr)
batch = json.loads(run.stdout.strip().splitlines()[-1])["batch_dir"]

bpy.ops.wm.read_homefile(use_empty=True)
addon_utils.disable(ADDON, default_set=True)
assert not operator_registered()
namespace = runpy.run_path(os.path.join(batch, "_bk_bootstrap.py"), run_name="__main__")
timer = namespace["_bk_autoload"]
if bpy.app.timers.is_registered(timer):
    bpy.app.timers.unregister(timer)
assert timer() is None, "the timer asked to wait although the add-on could be enabled"
collection = bpy.data.collections.get("Aurora Spring Bottle")
assert collection is not None, [c.name for c in bpy.data.collections]
assert len(collection.objects) == 2, [o.name for o in collection.objects]
images = {os.path.basename(i.filepath) for i in bpy.data.images}
assert "base.png" in images, images
shutil.rmtree(work, ignore_errors=True)
print("BRELVIK BOOTSTRAP OK")
