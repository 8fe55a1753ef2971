#!/usr/bin/env bash
# usage: install_addon_check.sh QUORVANE CHECK_PY [CHECK_ARGS...]
# Installs the add-on with the real command line into a temporary home, then runs CHECK_PY in Blender
# with CHECK_ARGS after "--"; the check prints "BRELVIK <WHAT> OK" when it passed.
set -euo pipefail
quorvane=$1
check=$2
shift 2
blender=${BLENDER:-$(command -v blender || true)}
if [ -z "$blender" ]; then
  echo "blender not installed; skipping"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/appdata"
version=$("$blender" --version 2>/dev/null | sed -n 's/^Blender \([0-9]*\.[0-9]*\).*/\1/p' | head -n1)
[ -n "$version" ] || { echo "cannot read Blender's version"; exit 1; }
# Blender creates its version folder on first start; the installer only fills existing ones.
mkdir -p "$work/config/blender/$version"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata"
unset BLENDER_USER_SCRIPTS DISPLAY WAYLAND_DISPLAY

"$quorvane" --install-dcc-plugins --blender | tee "$work/out.txt"
grep -q "^Blender: Add-on 'brelvik_importer' installed" "$work/out.txt"
test -f "$work/config/blender/$version/scripts/addons/brelvik_importer/import_bk.py"

"$blender" -b --factory-startup --python-exit-code 1 --python "$check" -- "$@" 2>&1 | tee "$work/blender.txt"
grep -q "^BRELVIK [A-Z]* OK$" "$work/blender.txt"
