#!/usr/bin/env bash
# The physics engine and the physics host must give the same bits under g++ and clang++,
# unoptimised and at -O2: builds the engine's scene program and the host's geometry program four
# ways and compares the checksums they print.
set -euo pipefail
cd "$(dirname "$0")/../.."

root=${QB_DETERMINISM_BUILD:-build-determinism}
jobs=$(nproc)
[ "$jobs" -gt 3 ] && jobs=3

builds=(gcc-O0:g++ gcc-O2:g++ clang-O0:clang++ clang-O2:clang++)
for b in "${builds[@]}"; do
  compiler=${b#*:}
  if ! command -v "$compiler" > /dev/null; then
    echo "physics-clang: $compiler is not installed (scripts/install-deps.sh installs it)"
    exit 1
  fi
done

mkdir -p "$root"
status=0
reference=""
for b in "${builds[@]}"; do
  name=${b%%:*}
  compiler=${b#*:}
  level=-${name#*-}
  dir=$root/$name
  # The determinism configuration of the tree; a folder once configured from another source folder
  # starts anew.
  fresh=()
  grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$dir/CMakeCache.txt" 2> /dev/null || fresh=(--fresh)
  cmake "${fresh[@]}" -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DQB_DETERMINISM=ON \
    -DQB_OPT_LEVEL="$level" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" > "$dir.build.log" 2>&1 || { cat "$dir.build.log"; exit 1; }
  # The physics sources must compile warning-free under both compilers; the script machine and the
  # shell that the host program links in are held to that by their own builds.
  if grep "warning:" "$dir.build.log" | grep -qE "/(src|tests)/physics/"; then
    grep "warning:" "$dir.build.log" | grep -E "/(src|tests)/physics/"
    echo "physics-clang: $name compiles the physics sources with warnings"
    status=1
  fi
  if ! { "$dir/scene_checksums" && "$dir/host_checksums"; } > "$dir.checksums"; then
    cat "$dir.checksums"
    echo "physics-clang: a scene failed its own checks in the $name build"
    exit 1
  fi
  if [ -z "$reference" ]; then
    reference=$dir.checksums
    cat "$reference"
  elif ! diff "$reference" "$dir.checksums" > "$dir.diff"; then
    echo "physics-clang: $name differs from ${reference##*/} (< reference, > $name):"
    cat "$dir.diff"
    status=1
  else
    echo "$name: same bits"
  fi
done
exit $status
