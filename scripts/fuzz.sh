#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f fuzz/run.sh ]; then
  echo "no fuzz targets yet"
  exit 0
fi
exec bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
