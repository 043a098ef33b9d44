#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60), one after another. New inputs go
# to build-fuzz/corpus/<target>, findings to build-fuzz/findings/<target>; the seeds in
# fuzz/corpus/<target> are read, never written. FUZZ_TARGETS limits the run to some targets. Options
# after SECONDS go to every target (scripts/fuzz.sh gives the memory limits).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
build="${FUZZ_BUILD:-build-fuzz}"
bash fuzz/build.sh
targets="${FUZZ_TARGETS:-$(cat fuzz/targets.txt)}"
status=0
for target in $targets; do
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  # Inputs stay short whatever the longest seed (those of high ratio are long): the memory limits
  # are sized for inputs of this length.
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -max_len=8192
           -artifact_prefix="$build/findings/$target/" "$@")
  # The tokens of a text format, so mutations need not rediscover them byte by byte.
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  echo "== fuzz: $target for ${seconds}s"
  if ! "$build/$target" "${options[@]}" "$build/corpus/$target" "fuzz/corpus/$target"; then
    echo "fuzz: $target found a fault; the input is in $build/findings/$target/"
    status=1
  fi
done
exit $status
