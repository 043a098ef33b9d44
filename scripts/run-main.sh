#!/usr/bin/env bash
# Runs the most complete program built so far.
set -uo pipefail
dir=${1:-build}
if [ -x "$dir/bin/gamehost" ]; then
  exec "$dir/bin/gamehost" "${@:2}"
fi
echo "gamehost is not built yet; nothing to run" >&2
exit 0
