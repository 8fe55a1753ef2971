#!/usr/bin/env bash
# Installs what the program needs from Debian 12, builds it, then starts it ("run") or runs the
# whole test suite ("test").
set -euo pipefail
mode=${1:-run}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRELVIK_BUILD_DIR:-$here/build}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  build-essential cmake ninja-build pkg-config git
  libmupdf-dev libharfbuzz-dev libfreetype-dev libjbig2dec0-dev libjpeg-dev libopenjp2-7-dev
  libgumbo-dev libmujs-dev zlib1g-dev
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libvips-dev nlohmann-json3-dev libeigen3-dev libopenexr-dev
  fontconfig fonts-dejavu-core fonts-noto-color-emoji
)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev xvfb xauth python3 blender)
fi

if [ "${BRELVIK_SKIP_APT:-0}" != 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
fi

tests=OFF
if [ "$mode" = test ]; then tests=ON; fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVIK_BUILD_TESTS=$tests
cmake --build "$build" --parallel "$(nproc)"

case "$mode" in
  run)
    exec "$build/quorvane" ;;
  test)
    jobs=$(nproc)
    # Widget tests draw offscreen; the OpenGL ones need an X server, which xvfb-run provides.
    xvfb-run -a -s "-screen 0 1920x1080x24" \
      ctest --test-dir "$build" --output-on-failure --parallel "$jobs" ;;
  *)
    echo "usage: tools/setup.sh run|test" >&2; exit 2 ;;
esac
