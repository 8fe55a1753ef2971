#!/usr/bin/env bash
# Installs what the program needs from Debian 12, builds it, then starts it ("run") or runs the
# whole test suite ("test"): the tests, then the fuzz targets (a clang build of their own) on their
# seeds and for BRELVIK_FUZZ_SECONDS (30) seconds of new inputs each.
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
  packages+=(libgtest-dev libgmock-dev xvfb xauth python3 blender clang-14 libclang-rt-14-dev)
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
      ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
    # The fuzz targets: the engine with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
    # The release build above has no sanitizer.
    fuzz_build=${BRELVIK_FUZZ_BUILD_DIR:-$build-fuzz}
    cmake -S "$here" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVIK_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    cmake --build "$fuzz_build" --parallel "$jobs"
    bash "$here/tests/fuzz/run.sh" "$fuzz_build" "${BRELVIK_FUZZ_SECONDS:-30}" ;;
  *)
    echo "usage: tools/setup.sh run|test" >&2; exit 2 ;;
esac
