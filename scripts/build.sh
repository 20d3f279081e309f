#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# VELK_WERROR=1 (CI) turns warnings into errors.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${VELK_WERROR:+-DCMAKE_COMPILE_WARNING_AS_ERROR=ON} >/dev/null
cmake --build "$build" -j"$(nproc)"
