#!/usr/bin/env bash
# Configures and builds every fuzz target with clang into build-fuzz/ (or $FUZZ_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${FUZZ_BUILD:-build-fuzz}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=None > /dev/null
fi
cmake --build "$build" -j "${FUZZ_JOBS:-3}"
