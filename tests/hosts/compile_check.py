"""Every host script compiles with this Python and parses as Python 3.7, the oldest the hosts embed.

usage: python3 compile_check.py SOURCE_ROOT
"""
import ast
import glob
import os
import py_compile
import sys
import tempfile

FOLDERS = ("BLENDER_ADDON", "HOUDINI_ADDON", "C4D_ADDON", os.path.join("resources", "dcc"))
OLDEST_HOST_PYTHON = (3, 7)


def main(root):
    scripts = sorted(
        p for folder in FOLDERS for p in glob.glob(os.path.join(root, folder, "**", "*.py"), recursive=True))
    failures = []
    with tempfile.TemporaryDirectory() as out:
        for index, path in enumerate(scripts):
            try:
                py_compile.compile(path, cfile=os.path.join(out, "%d.pyc" % index), doraise=True)
                with open(path, encoding="utf-8") as handle:
                    ast.parse(handle.read(), path, feature_version=OLDEST_HOST_PYTHON)
            except (py_compile.PyCompileError, SyntaxError) as error:
                failures.append("%s: %s" % (os.path.relpath(path, root), error))
    for failure in failures:
        print(failure)
    print("%d passed, %d failed" % (len(scripts) - len(failures), len(failures)))
    return 1 if failures or not scripts else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
