# Brelvik shelf tool, written by Quorvane into the scripts folder of every Houdini profile.
# A shelf click imports the newest Brelvik export, always with the newest installed scripts.
import importlib
import os
import sys

import hou

_SCRIPTS_SUBDIR = os.path.join("scripts", "python", "quorvane")


def _houdini_user_dir():
    value = ""
    try:
        value = hou.getenv("HOUDINI_USER_DIR") or ""
    except Exception:
        value = ""
    if not value:
        try:
            expanded = hou.expandString("$HOUDINI_USER_DIR") or ""
            # An unset variable may come back unexpanded.
            if "$" not in expanded:
                value = expanded
        except Exception:
            value = ""
    if not value:
        value = os.environ.get("HOUDINI_USER_DIR", "")
    return value


def _profile_bases():
    home = os.path.expanduser("~")
    if sys.platform.startswith("win"):
        return [os.path.join(home, "Documents")]
    # Houdini keeps its profiles in the home folder on Linux, in Documents elsewhere.
    return [os.path.join(home, "Documents"), home]


def _find_scripts_dir():
    user_dir = _houdini_user_dir()
    if user_dir:
        candidate = os.path.join(user_dir, _SCRIPTS_SUBDIR)
        if os.path.isdir(candidate):
            return candidate
    for base in _profile_bases():
        try:
            names = [n for n in os.listdir(base) if n.lower().startswith("houdini")]
        except Exception:
            continue
        for name in sorted(names, reverse=True):
            candidate = os.path.join(base, name, _SCRIPTS_SUBDIR)
            if os.path.isdir(candidate):
                return candidate
    return None


def _fresh_module(name):
    module = importlib.import_module(name)
    return importlib.reload(module)


def main():
    scripts_dir = _find_scripts_dir()
    if not scripts_dir:
        hou.ui.displayMessage(
            "Cannot find Brelvik folder scripts/python/quorvane. Reinstall from Quorvane (Setup / Plugins).",
            title="Brelvik",
        )
        return
    if scripts_dir not in sys.path:
        sys.path.insert(0, scripts_dir)
    choices = ("🟠 Solaris (Karma/Redshift MtlX)", "🟢 Native /obj (Karma/Redshift)")
    picked = hou.ui.selectFromList(choices, exclusive=True, message="Choose Brelvik Import Target")
    if not picked:
        return
    _fresh_module("bk_pbr_advanced")
    if picked[0] == 0:
        _fresh_module("Import_BK_Solaris").import_brelvik_solaris()
    else:
        _fresh_module("Import_BK_Obj").import_brelvik_obj()


main()
