#!/bin/sh
# Screenshots of every preferences page in the four languages: build-shots/prefs-shots/*.png
# (and the filled sync, web-site and PVR pages in build-shots/prefs-shots/filled/).
# Usage: scripts/prefs-shots.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-shots}
cmake -S . -B "$build" -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target velk-prefs-shots velkprefsshots2 -j"$(nproc)"
out="$build/prefs-shots"
rm -rf "$out"
VELK_RES_DIR="$PWD/res" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tools/prefs-shots/velk-prefs-shots" --out "$out"
# The sync, web-site, channel and PVR control pages, filled from a sync against the simulator.
VELK_RES_DIR="$PWD/res" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tools/prefs-shots2/velkprefsshots2" "$out/filled"
