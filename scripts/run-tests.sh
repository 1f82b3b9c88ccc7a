#!/usr/bin/env bash
# Runs the native, interface and end-to-end suites side by side and prints
# each runner's own report; fails when any suite fails. With a second tree
# built with -DSANITIZE=ON, its native tests run too.
#
#   scripts/run-tests.sh [build-dir] [sanitizer-build-dir]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SANITIZE_BUILD=${2:-}
LOGS=$(mktemp -d)
JOBS=$(nproc)

(cd "$BUILD" && ctest -j "$JOBS" --output-on-failure) >"$LOGS/native.log" 2>&1 &
native=$!
(cd frontend && npx vitest run) >"$LOGS/frontend.log" 2>&1 &
frontend=$!
scripts/run-e2e.sh "$BUILD" >"$LOGS/e2e.log" 2>&1 &
e2e=$!
suites=(native frontend e2e)
if [[ -n $SANITIZE_BUILD ]]; then
  # Half the cores: the sanitized tests are slower and share the machine.
  JOBS=$(((JOBS + 1) / 2)) scripts/run-sanitized.sh "$SANITIZE_BUILD" >"$LOGS/sanitized.log" 2>&1 &
  sanitized=$!
  suites+=(sanitized)
fi

status=0
for suite in "${suites[@]}"; do
  wait "${!suite}" || status=1
  echo "===== $suite tests ====="
  cat "$LOGS/$suite.log"
done
rm -rf "$LOGS"
exit $status
