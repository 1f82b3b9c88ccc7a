#!/usr/bin/env bash
# Runs the native, interface and end-to-end suites side by side and prints
# each runner's own report; fails when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
LOGS=$(mktemp -d)
JOBS=$(nproc)

(cd "$BUILD" && ctest -j "$JOBS" --output-on-failure) >"$LOGS/native.log" 2>&1 &
native=$!
(cd frontend && npx vitest run) >"$LOGS/frontend.log" 2>&1 &
frontend=$!
scripts/run-e2e.sh "$BUILD" >"$LOGS/e2e.log" 2>&1 &
e2e=$!

status=0
for suite in native frontend e2e; do
  wait "${!suite}" || status=1
  echo "===== $suite tests ====="
  cat "$LOGS/$suite.log"
done
rm -rf "$LOGS"
exit $status
