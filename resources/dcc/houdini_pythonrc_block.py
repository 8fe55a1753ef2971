try:
    import os as _bk_os
    import sys as _bk_sys

    def _bk_user_dir():
        value = ""
        try:
            import hou as _bk_hou

            value = _bk_hou.getenv("HOUDINI_USER_DIR") or ""
            if not value:
                expanded = _bk_hou.expandString("$HOUDINI_USER_DIR") or ""
                if "$" not in expanded:
                    value = expanded
        except Exception:
            value = ""
        return value or _bk_os.environ.get("HOUDINI_USER_DIR", "")

    def _bk_scripts_dir():
        subdir = _bk_os.path.join("scripts", "python", "quorvane")
        user_dir = _bk_user_dir()
        if user_dir and _bk_os.path.isdir(_bk_os.path.join(user_dir, subdir)):
            return _bk_os.path.join(user_dir, subdir)
        home = _bk_os.path.expanduser("~")
        bases = [_bk_os.path.join(home, "Documents")]
        if not _bk_sys.platform.startswith("win"):
            bases.append(home)
        for base in bases:
            try:
                names = [n for n in _bk_os.listdir(base) if n.lower().startswith("houdini")]
            except Exception:
                continue
            for name in sorted(names, reverse=True):
                candidate = _bk_os.path.join(base, name, subdir)
                if _bk_os.path.isdir(candidate):
                    return candidate
        return None

    _bk_dir = _bk_scripts_dir()
    if _bk_dir and _bk_dir not in _bk_sys.path:
        _bk_sys.path.insert(0, _bk_dir)
except Exception:
    # A broken installation must never stop Houdini from starting.
    pass
