#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each once over its seeds, so that a target that no
# longer builds, or a kept input that crashes again, fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${FUZZ_BUILD:-build-fuzz}"
mkdir -p "$build"
if ! FUZZ_JOBS="${FUZZ_JOBS:-2}" bash fuzz/build.sh > "$build/check-build.log" 2>&1; then
  tail -n 60 "$build/check-build.log"
  echo "fuzz seeds: the targets do not build"
  exit 1
fi
# The memory limits of scripts/fuzz.sh: a seed that makes a reader inflate without its bound, or hold
# more than this, fails here.
limits=(-rss_limit_mb="${FUZZ_RSS_MB:-1024}" -malloc_limit_mb="${FUZZ_MALLOC_MB:-64}")
for target in $(cat fuzz/targets.txt); do
  seeds=(fuzz/corpus/"$target"/*)
  echo "fuzz seeds: $target (${#seeds[@]} inputs)"
  if ! "$build/$target" -timeout=10 -error_exitcode=1 "${limits[@]}" "${seeds[@]}" > "$build/$target.seeds.log" 2>&1; then
    tail -n 40 "$build/$target.seeds.log"
    echo "fuzz seeds: $target failed"
    exit 1
  fi
done
