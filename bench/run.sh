#!/usr/bin/env bash
# make bench: the app against a bare WebKitGTK program (and Chromium, for
# memory), on a private X server and session bus, with a table at the end.
#
#   bench/run.sh BUILD-DIR [--only ipc,startup,memory,bots,workspace,bridge,ownmodel,probe,screenshot,shell,mcp,chat,dock,meeting,meetview,meetcpu,writing,follow,idle,sessions,flood] [--explore]
#
# meeting runs the meeting view and the capture's CPU; meetview and meetcpu each alone.
#
# --explore adds the variants that point at what to change (compositing,
# hardware acceleration policy, cache model, window count).
set -euo pipefail
cd "$(dirname "$0")/.."
# Everything printed is kept too, so the end can list every figure together.
out_log=$(mktemp "${TMPDIR:-/tmp}/trovik-bench-out.XXXXXX")
exec > >(tee "$out_log")
BUILD=${1:-build}
shift || true

PACKAGES=(xvfb dbus webkit2gtk-driver chromium nodejs cmake ninja-build imagemagick ripgrep sox libsox-fmt-alsa espeak-ng curl
  poppler-utils libreoffice-writer-nogui docx2txt xlsx2csv fd-find)
explore=0
for a in "$@"; do [[ $a == --explore ]] && explore=1; done
# The parse comparison needs a second JSON parser.
((explore)) && PACKAGES+=(libsimdjson-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A Node.js from elsewhere will do.
if command -v node >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do [[ $p == nodejs ]] || kept+=("$p"); done
  missing=("${kept[@]}")
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ ! -f frontend/dist/index.html ]]; then
  echo "no frontend/dist: build the interface first (make build)" >&2
  exit 1
fi
[[ -f $BUILD/build.ninja ]] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=(trovik-desktop-e2e trovik-bench-bare trovik-bench-preload trovik-bench-web trovik-bench-screenshot trovik-bench-loop
  trovik-bench-shell trovik-bench-boundary trovik-bench-files trovik-bench-mcp trovik-bench-workspace-probe trovik-bench-peer-owner fake-backend bare-follow cpu-clock paced-capture test-window)
if ((explore)); then
  # A configure from before simdjson was installed did not define the target.
  grep -q trovik-bench-parse "$BUILD/build.ninja" || cmake -S . -B "$BUILD" >/dev/null
  targets+=(trovik-bench-parse)
fi
# The app re-embeds frontend/dist if it changed, so both programs show the same pages.
cmake --build "$BUILD" --target "${targets[@]}"
# Each step that fails says why and the run goes on to the next; the table at
# the end lists it as failed, and the run exits non-zero only after that.
failures=$(mktemp "${TMPDIR:-/tmp}/trovik-bench-failed.XXXXXX")
step() { # name, command...: runs it, its error output shown and kept for the reason
  local name=$1 err rc=0
  shift
  err=$(mktemp "${TMPDIR:-/tmp}/trovik-bench-err.XXXXXX")
  set +e
  { "$@" 2>&1 1>&3 3>&- | tee "$err" >&2; } 3>&1
  rc=${PIPESTATUS[0]}
  set -e
  if ((rc)); then
    local reason
    # The error's own line: not a stack frame, not Node's closing version line.
    reason=$(grep -v -e '^\s*$' -e '^\s*at ' -e '^Node\.js v' "$err" | grep -E 'Error|error|failed' | tail -n 1)
    echo "$name: failed: ${reason:-exit $rc}" | tee -a "$failures"
  fi
  rm -f "$err"
}
wanted() { [[ " $ARGS " != *" --only "* || " $ARGS " == *"$1"* ]]; }
ARGS="$*"

step "agent loop" bash -c 'echo "agent loop overhead per step:" && "$0/bench/trovik-bench-loop"' "$BUILD"
# The model screenshot against ImageMagick (its own X server at 1920x1080).
wanted screenshot && step "screenshot" "$BUILD/bench/trovik-bench-screenshot"
# The agent's command runner beside bash spawned directly (no display needed).
if wanted shell; then step "shell runner" "$BUILD/bench/trovik-bench-shell"; echo; fi
if wanted shell; then step "command boundary" "$BUILD/bench/trovik-bench-boundary"; echo; fi
# Our stdio MCP client beside the SDK's client, against the same npm server.
if wanted mcp; then step "mcp" node bench/mcp/mcp_echo.mjs "$BUILD"; echo; fi
# inspect_workspace beside the same version commands run one after another.
if wanted probe; then step "workspace probe" "$BUILD/bench/trovik-bench-workspace-probe"; echo; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trovik-bench-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# The page benches start their fakes on the e2e build's fixed ports: each runs
# on a loopback of its own, so benches and tests running beside it on the same
# machine never answer each other's requests.
NS=(unshare --net)
[[ $(id -u) -eq 0 ]] || NS=(unshare --user --map-root-user --net)
isolated() { "${NS[@]}" bash -c 'ip link set lo up && exec "$@"' _ "$@"; }

# The bus and what it starts (accessibility, portals) log to a file; the
# bench's own errors still reach the terminal through descriptor 3. Each runs
# on an X server of its own in its namespace (bench/on_display.sh says why).
in_session() {
  isolated bench/on_display.sh "$work/xvfb.log" dbus-run-session -- bash -c 'exec node "$@" 2>&3' _ "$@" 3>&2 2>>"$work/session.log"
}
step "page figures" in_session bench/bench.mjs --build "$BUILD" "$@"
# The chat thread against a bare markdown page.
wanted chat && step "chat" in_session bench/chat_render.mjs --build "$BUILD"
# A restored call in the meeting view against a bare React transcript.
{ wanted meeting || wanted meetview; } && step "meeting view" in_session bench/meeting_view.mjs --build "$BUILD"
# The meeting capture's CPU against two sox processes on the same ALSA PCMs.
{ wanted meeting || wanted meetcpu; } && step "meeting capture CPU" in_session bench/meeting/cpu.mjs --build "$BUILD"
# The dock's editor and terminal against their bare floors.
wanted dock && step "dock" in_session bench/dock.mjs --build "$BUILD"
# A GUI-thread command while 300 saved calls are listed, beside it alone.
wanted sessions && step "sessions" in_session bench/session_list.mjs --build "$BUILD"
# An IPC call and the sign-in redirect while another user floods the listeners, beside them alone;
# the owner lookup of each accepted connection beside the accept alone.
wanted flood && step "listener flood" in_session bench/listeners/flood.mjs --build "$BUILD"
wanted flood && step "owner lookup" isolated "$BUILD/bench/trovik-bench-peer-owner"
# The pill following the pointer beside a bare xcb window doing the same.
wanted follow && step "follow" isolated env TROVIK_BUILD_DIR="$BUILD" node bench/follow/follow_cost.mjs --build "$BUILD"
# The app left alone: welcome page, home view, iconified.
wanted idle && step "idle CPU" isolated env TROVIK_BUILD_DIR="$BUILD" node bench/idle/idle_cpu.mjs --build "$BUILD"
# The pill's bot: its web process beside a bare canvas page, the app after it hid.
wanted bots && step "pill bot" isolated env TROVIK_BUILD_DIR="$BUILD" node bench/bots_pill.mjs --build "$BUILD"
# The file tools' folder walks beside ripgrep, the web searches (no display needed).
step "web searches" "$BUILD/bench/trovik-bench-web"
step "file walks" "$BUILD/bench/trovik-bench-files"
# The writing check beside a bare nspell pass, in Node (no display needed).
wanted writing && step "writing check" node bench/writing_check.mjs
if [[ -s $work/session.log ]] && [[ -s $failures ]]; then
  echo "session log (last 20 lines):" >&2
  tail -n 20 "$work/session.log" >&2
fi
echo
echo "== every figure of this run =="
{ grep -E 'ratio|faster|over by|: failed: ' "$out_log" | grep -v '^==' | sed 's/^ *//' | awk '!seen[$0]++'; } || true
status=0
[[ -s $failures ]] && status=1
rm -f "$out_log" "$failures"
exit "$status"
