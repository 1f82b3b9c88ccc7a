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

# The plain native suite, then the sanitized one: both bind the same fixed
# ports (the sign-in listener's 8917), and ctest's resource locks hold only
# within one run. The end-to-end files have network namespaces of their own.
native_suites() {
  (cd "$BUILD" && ctest -j "$JOBS" --output-on-failure) >"$LOGS/native.log" 2>&1
  local rc=$?
  if [[ -n $SANITIZE_BUILD ]]; then
    # Half the cores: the end-to-end files still share the machine.
    JOBS=$(((JOBS + 1) / 2)) scripts/run-sanitized.sh "$SANITIZE_BUILD" >"$LOGS/sanitized.log" 2>&1 || rc=1
  fi
  return $rc
}
native_suites &
native=$!
(cd frontend && npx vitest run) >"$LOGS/frontend.log" 2>&1 &
frontend=$!
scripts/run-e2e.sh "$BUILD" >"$LOGS/e2e.log" 2>&1 &
e2e=$!

status=0
for pid in "$native" "$frontend" "$e2e"; do
  wait "$pid" || status=1
done
for suite in native frontend e2e ${SANITIZE_BUILD:+sanitized}; do
  echo "===== $suite tests ====="
  cat "$LOGS/$suite.log"
done
# Which kernel boundary the agent's commands had in these tests.
echo "===== command boundary ====="
"$BUILD/tests/unit/agent/boundary_unit_tests" --gtest_filter=-* 2>/dev/null | grep -E '^\[(boundary|visible-skip)\]' ||
  echo "[visible-skip] the boundary tests did not run"
# Every check that did not run and why ("[visible-skip]"): the native tests'
# own output (ctest keeps it in LastTest.log), named by the test that
# skipped, and the end-to-end reports, named by their file.
echo "===== checks that did not run ====="
skipped=$(
  for log in "$BUILD/Testing/Temporary/LastTest.log" ${SANITIZE_BUILD:+"$SANITIZE_BUILD/Testing/Temporary/LastTest.log"}; do
    [[ -f $log ]] && awk '/^\[ RUN      \] / { name = $4 } /\[visible-skip\]/ { sub(/.*\[visible-skip\] */, ""); print "native " name ": " $0 }' "$log"
  done
  awk '/^===== e2e: / { file = $3 } /\[visible-skip\]/ { line = $0; sub(/^[ \t]*/, "", line); print "e2e " file ": " line }' "$LOGS/e2e.log"
)
if [[ -n $skipped ]]; then sort -u <<<"$skipped"; else echo "none"; fi
# What failed and why, once more at the end, where a log's last lines show it.
if ((status)); then
  echo "===== what failed ====="
  for suite in native e2e ${SANITIZE_BUILD:+sanitized}; do
    awk -v suite="$suite" '
      /^===== e2e: / { file = $3; kept = 0; if ($0 !~ /exit 0\)/) print }
      /^✖ failing tests:|^The following tests FAILED:/ { kept = 1; shown = 0; print "--- " suite (file ? " " file : "") " ---"; next }
      /^----- / { kept = 0 }
      / at .*(node:internal|node:async_hooks)/ { next }
      kept && shown < 80 { print; shown++ }' "$LOGS/$suite.log"
  done
  grep -h -E "^ *(FAIL|×) " "$LOGS/frontend.log" | head -n 40
fi
rm -rf "$LOGS"
exit $status
