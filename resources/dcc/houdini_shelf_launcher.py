# Brelvik launcher: paste once into a Houdini shelf button. It runs the shelf tool that Quorvane
# installs into scripts/brelvik_shelf_tool.py, so the button always runs the newest one.
import os
import sys

import hou


def _bk_user_dir():
    value = ""
    try:
        value = hou.getenv("HOUDINI_USER_DIR") or ""
    except Exception:
        value = ""
    if not value:
        try:
            expanded = hou.expandString("$HOUDINI_USER_DIR") or ""
            if "$" not in expanded:
                value = expanded
        except Exception:
            value = ""
    return value or os.environ.get("HOUDINI_USER_DIR", "")


def _bk_candidates():
    user_dir = _bk_user_dir()
    if user_dir:
        yield os.path.join(user_dir, "scripts", "brelvik_shelf_tool.py")
    home = os.path.expanduser("~")
    bases = [os.path.join(home, "Documents")]
    if not sys.platform.startswith("win"):
        bases.append(home)
    for base in bases:
        try:
            names = [n for n in os.listdir(base) if n.lower().startswith("houdini")]
        except Exception:
            continue
        for name in sorted(names, reverse=True):
            yield os.path.join(base, name, "scripts", "brelvik_shelf_tool.py")


def _bk_launch():
    for path in _bk_candidates():
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as handle:
                code = handle.read()
            exec(compile(code, path, "exec"), {"__name__": "__main__", "__file__": path})
            return
    try:
        reported = hou.getenv("HOUDINI_USER_DIR")
    except Exception:
        reported = None
    hou.ui.displayMessage(
        "Cannot find brelvik_shelf_tool.py\n"
        "HOUDINI_USER_DIR=%r\n"
        "Reinstall from Quorvane (Setup / Plugins), or paste the latest launcher from the install dialog."
        % (reported,),
        title="Brelvik",
    )


_bk_launch()
