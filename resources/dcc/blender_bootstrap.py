# Brelvik start-up script. Quorvane writes it into the newest batch folder, with the manifest's path in
# place of the quoted placeholder below, and starts Blender with "--python" on it. Blender registers
# add-ons after start-up scripts have run, so the import waits for the Brelvik operator. A fresh
# install is not enabled in the preferences and would never register it: the first miss enables the
# add-on for this session only.
import bpy

BRELVIK_MANIFEST = "__BRELVIK_MANIFEST__"

_BK_ADDON = "brelvik_importer"
_BK_HINT_AFTER = 30
_bk_state = {"tries": 0, "enabled": False, "enable_error": None}


def _bk_operator_ready():
    # hasattr() answers True for any name on bpy.ops submodules; dir() lists registered operators only.
    return "brelvik" in dir(bpy.ops.import_scene)


def _bk_enable_addon():
    _bk_state["enabled"] = True
    try:
        import addon_utils

        addon_utils.enable(_BK_ADDON, default_set=False, persistent=True,
                           handle_error=lambda error: _bk_state.update(enable_error=error))
    except Exception as error:
        _bk_state["enable_error"] = error


def _bk_autoload():
    if not _bk_operator_ready():
        if not _bk_state["enabled"]:
            _bk_enable_addon()
        if not _bk_operator_ready():
            _bk_state["tries"] += 1
            if _bk_state["tries"] == _BK_HINT_AFTER:
                detail = _bk_state["enable_error"]
                print("Brelvik Autoload: the Brelvik import operator is still missing after %d s; install the "
                      "add-on from Quorvane (Setup / Plugins) or enable it in Edit > Preferences > Add-ons. "
                      "Still waiting.%s" % (_BK_HINT_AFTER, " (%s)" % detail if detail else ""))
            return 1.0
    try:
        bpy.ops.import_scene.brelvik(filepath=BRELVIK_MANIFEST)
    except Exception as error:
        print("Brelvik Autoload Error:", error)
    return None


bpy.app.timers.register(_bk_autoload, first_interval=1.0)
