#!/usr/bin/env bash
# Configures and builds every fuzz target with clang into build-fuzz/ (or $FUZZ_BUILD), as the
# QB_FUZZ configuration of the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${FUZZ_BUILD:-build-fuzz}"
if [ ! -f "$build/build.ninja" ] || ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$build/CMakeCache.txt"; then
  # --fresh: a folder once configured from another source folder starts anew.
  cmake --fresh -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=None -DQB_FUZZ=ON > /dev/null
fi
cmake --build "$build" -j "${FUZZ_JOBS:-3}"
