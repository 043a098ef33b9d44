#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f fuzz/run.sh ]; then
  echo "no fuzz targets yet"
  exit 0
fi
# Every input runs under a memory limit, and one allocation past the smaller limit is a finding too:
# no reader asks for that much on an input of the fuzzed length, however it inflates.
limits=(-rss_limit_mb="${FUZZ_RSS_MB:-1024}" -malloc_limit_mb="${FUZZ_MALLOC_MB:-64}")
exec bash fuzz/run.sh "${FUZZ_SECONDS:-60}" "${limits[@]}"
