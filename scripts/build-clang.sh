#!/usr/bin/env bash
# Builds everything (tests and benchmarks included) with clang 14 into build-clang/ (or
# $CLANG_BUILD_DIR), warnings as errors, so the code stays clean for both compilers. The tests
# run from the g++ build; this one only has to compile.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CLANG_BUILD_DIR:-build-clang}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
