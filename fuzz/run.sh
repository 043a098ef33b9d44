#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60), one after another. New inputs go
# to build-fuzz/corpus/<target>, findings to build-fuzz/findings/<target>; the seeds in
# fuzz/corpus/<target> are read, never written. FUZZ_TARGETS limits the run to some targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${FUZZ_BUILD:-build-fuzz}"
bash fuzz/build.sh
targets="${FUZZ_TARGETS:-$(cat fuzz/targets.txt)}"
status=0
for target in $targets; do
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
           -artifact_prefix="$build/findings/$target/")
  # The tokens of a text format, so mutations need not rediscover them byte by byte.
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  echo "== fuzz: $target for ${seconds}s"
  if ! "$build/$target" "${options[@]}" "$build/corpus/$target" "fuzz/corpus/$target"; then
    echo "fuzz: $target found a fault; the input is in $build/findings/$target/"
    status=1
  fi
done
exit $status
