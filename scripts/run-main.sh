#!/usr/bin/env bash
# Runs the most complete program built so far: gamehost on the small demo game packed from demo/,
# in a window that stays open until it is closed. Arguments after the build folder go to gamehost.
set -euo pipefail
dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$dir/bin/gamehost" ] || [ ! -x "$dir/bin/qb_assets" ]; then
  echo "gamehost is not built yet; nothing to run" >&2
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "make run needs a display (DISPLAY is not set); run it on a desktop or under xvfb-run" >&2
  exit 1
fi
"$dir/bin/qb_assets" znarc pack "$root/demo" "$dir/demo.znarc" > /dev/null
exec "$dir/bin/gamehost" --znarc "$dir/demo.znarc" "${@:2}"
