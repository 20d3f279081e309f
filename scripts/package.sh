#!/usr/bin/env bash
# Builds the Debian package from the build folder: scripts/package.sh [OUTPUT_DIR]
# Builds first (scripts/build.sh) when the build folder is missing. Prints the package's path;
# install it with: sudo apt install ./velkforpc_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-$build}
[ -f "$build/CPackConfig.cmake" ] || bash scripts/build.sh
cmake --build "$build" -j"$(nproc)" >&2
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; echo "package: cpack failed" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
ls -t "$out"/velkforpc_*.deb | head -1
