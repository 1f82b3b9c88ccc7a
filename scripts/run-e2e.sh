#!/usr/bin/env bash
# Runs the end-to-end tests against <build-dir>/trovik-desktop-e2e.
#
#   scripts/run-e2e.sh [build-dir] [test files...]   (default: build, every tests/e2e/*.test.mjs)
#
# Each test file runs in its own network namespace (its own loopback, so the
# fakes on the build's fixed ports never collide) and its own pid namespace
# (whatever it leaves running ends with it), with its own X server. Several
# files run at once (E2E_JOBS, default half the cores, 2 to 4); where the
# namespaces cannot be made the files run one at a time, since they share the
# fixed ports then. Prints node's test report of each file, then one summary
# line; exits non-zero when any file fails.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath "${1:-build}")
shift $(($# > 0 ? 1 : 0))
CORES=$(nproc)
# Half the cores, at most four: with eight files beside the native and
# sanitized suites the machine is loaded enough that timing-sensitive files fail.
HALF=$(((CORES + 1) / 2))
JOBS=${E2E_JOBS:-$((HALF > 4 ? 4 : HALF > 2 ? HALF : 2))}
FILE_TIMEOUT=${E2E_FILE_TIMEOUT:-600}

if [[ ! -x $BUILD/trovik-desktop-e2e ]]; then
  echo "run-e2e: no $BUILD/trovik-desktop-e2e; build first (make build)" >&2
  exit 1
fi
if [[ ! -d tests/e2e/node_modules/selenium-webdriver ]]; then
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error) || exit 1
fi

if (($#)); then files=("$@"); else files=(tests/e2e/*.test.mjs); fi
if ((${#files[@]} == 0)); then
  echo "run-e2e: no test files" >&2
  exit 1
fi

# Root (CI) makes the namespaces directly; anyone else through a user namespace.
NS=(unshare --net --pid --fork --mount-proc --kill-child)
[[ $(id -u) -eq 0 ]] || NS=(unshare --user --map-root-user --net --pid --fork --mount-proc --kill-child)
ISOLATED=1
if ! "${NS[@]}" true 2>/dev/null; then
  echo "run-e2e: cannot make network namespaces here; running the files one at a time" >&2
  NS=() ISOLATED=0 JOBS=1
fi

OUT=$(mktemp -d "${TMPDIR:-/tmp}/trovik-e2e-run.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

run_file() { # test file -> $OUT/<name>.log, $OUT/<name>.rc
  local file=$1 name
  name=$(basename "$file" .test.mjs)
  mkdir -p "$OUT/$name.desktop-logs"
  TROVIK_BUILD_DIR=$BUILD TROVIK_E2E_LOGS=$OUT/$name.desktop-logs \
    timeout --kill-after=15 "$FILE_TIMEOUT" "${NS[@]}" \
    bash -c '{ [[ $3 == 0 ]] || ip link set lo up; } && cd "$1" && exec node --test --test-reporter=spec "$2"' \
    _ "$ROOT/tests/e2e" "$(realpath "$file")" "$ISOLATED" \
    >"$OUT/$name.log" 2>&1
  echo $? >"$OUT/$name.rc"
}

started=$(date +%s)
running=0
for file in "${files[@]}"; do
  if ((running >= JOBS)); then
    wait -n
    ((running--))
  fi
  run_file "$file" &
  ((running++))
done
wait

status=0 passed=0 failed=0
for file in "${files[@]}"; do
  name=$(basename "$file" .test.mjs)
  rc=$(cat "$OUT/$name.rc" 2>/dev/null || echo 1)
  echo "===== e2e: $name (exit $rc) ====="
  cat "$OUT/$name.log"
  count() { sed -n "s/^ℹ $1 \([0-9]*\)$/\1/p" "$OUT/$name.log" | tail -1; }
  p=$(count pass) f=$(count fail) c=$(count cancelled)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0} + ${c:-0}))
  if [[ $rc != 0 ]]; then
    status=1
    # A file that failed without a test failing (a crash, the timeout) still counts.
    [[ ${f:-0} == 0 && ${c:-0} == 0 ]] && failed=$((failed + 1))
    for log in "$OUT/$name.desktop-logs"/*/*.log; do
      [[ -s $log ]] || continue
      echo "----- $(basename "$(dirname "$log")")/$(basename "$log") (last 40 lines) -----"
      tail -n 40 "$log"
    done
  fi
done
echo "e2e: ${#files[@]} files in $(($(date +%s) - started)) s"
echo "e2e: $passed passed, $failed failed"
exit $status
