#!/usr/bin/env bash
# The one command for a fresh Debian machine: installs what is missing, builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j"$(nproc)" "$@")
# A short run of every fuzz target (own clang build with ASan and UBSan); FUZZ_SMOKE_SECONDS=0
# leaves it out.
if [ "${FUZZ_SMOKE_SECONDS:-15}" -gt 0 ]; then
  bash scripts/fuzz.sh "${FUZZ_SMOKE_SECONDS:-15}"
fi
