#!/usr/bin/env bash
# Runs the most complete program built so far: gamehost on the small demo game packed from demo/.
set -euo pipefail
dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$dir/bin/gamehost" ] || [ ! -x "$dir/bin/qb_assets" ]; then
  echo "gamehost is not built yet; nothing to run" >&2
  exit 0
fi
"$dir/bin/qb_assets" znarc pack "$root/demo" "$dir/demo.znarc" > /dev/null
exec "$dir/bin/gamehost" --znarc "$dir/demo.znarc" "${@:2}"
