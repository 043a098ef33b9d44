#!/usr/bin/env bash
# Runs the checks that live outside ctest (other compilers, fuzz seed runs): every scripts/checks/*.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for check in scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== check: $(basename "$check" .sh)"
  if ! bash "$check"; then
    echo "check failed: $(basename "$check" .sh)"
    status=1
  fi
done
exit $status
