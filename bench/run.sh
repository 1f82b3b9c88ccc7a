#!/usr/bin/env bash
# make bench: the app against a bare WebKitGTK program (and Chromium, for
# memory), on a private X server and session bus, with a table at the end.
#
#   bench/run.sh BUILD-DIR [--only ipc,startup,memory,bots,workspace,bridge,ownmodel,probe,screenshot,shell,mcp,chat,dock,meeting,meetview,meetcpu,writing,follow,sessions] [--explore]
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
  trovik-bench-shell trovik-bench-files trovik-bench-mcp trovik-bench-workspace-probe fake-backend bare-follow cpu-clock paced-capture test-window)
if ((explore)); then
  # A configure from before simdjson was installed did not define the target.
  grep -q trovik-bench-parse "$BUILD/build.ninja" || cmake -S . -B "$BUILD" >/dev/null
  targets+=(trovik-bench-parse)
fi
# The app re-embeds frontend/dist if it changed, so both programs show the same pages.
cmake --build "$BUILD" --target "${targets[@]}"
echo "agent loop overhead per step:" && "$BUILD/bench/trovik-bench-loop"

# The model screenshot against ImageMagick (its own X server at 1920x1080).
[[ " $* " != *" --only "* || " $* " == *screenshot* ]] && "$BUILD/bench/trovik-bench-screenshot"

# The agent's command runner beside bash spawned directly (no display needed).
if [[ " $* " != *" --only "* || " $* " == *shell* ]]; then "$BUILD/bench/trovik-bench-shell"; echo; fi
# Our stdio MCP client beside the SDK's client, against the same npm server.
if [[ " $* " != *" --only "* || " $* " == *mcp* ]]; then node bench/mcp/mcp_echo.mjs "$BUILD"; echo; fi

# inspect_workspace beside the same version commands run one after another.
if [[ " $* " != *" --only "* || " $* " == *probe* ]]; then "$BUILD/bench/trovik-bench-workspace-probe"; echo; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trovik-bench-run.XXXXXX")
xvfb=""
cleanup() {
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

# The page benches start their fakes on the e2e build's fixed ports: each runs
# on a loopback of its own, so benches and tests running beside it on the same
# machine never answer each other's requests. X and the bus are reached through
# their socket files.
NS=(unshare --net)
[[ $(id -u) -eq 0 ]] || NS=(unshare --user --map-root-user --net)
isolated() { "${NS[@]}" bash -c 'ip link set lo up && exec "$@"' _ "$@"; }

# The bus and what it starts (accessibility, portals) log to a file; the
# bench's own errors still reach the terminal through descriptor 3.
status=0
isolated dbus-run-session -- bash -c 'exec node bench/bench.mjs --build "$0" "$@" 2>&3' "$BUILD" "$@" 3>&2 2>"$work/session.log" || status=$?
# The chat thread against a bare markdown page, unless --only leaves it out.
if ((status == 0)) && [[ " $* " != *" --only "* || " $* " == *chat* ]]; then
  isolated dbus-run-session -- bash -c 'exec node bench/chat_render.mjs --build "$0" 2>&3' "$BUILD" 3>&2 2>>"$work/session.log" || status=$?
fi
# A restored call in the meeting view against a bare React transcript.
if ((status == 0)) && [[ " $* " != *" --only "* || " $* " == *meeting* || " $* " == *meetview* ]]; then
  isolated dbus-run-session -- bash -c 'exec node bench/meeting_view.mjs --build "$0" 2>&3' "$BUILD" 3>&2 2>>"$work/session.log" || status=$?
fi
# The meeting capture's CPU against two sox processes on the same ALSA PCMs
# (also alone, as --only meetcpu).
if ((status == 0)) && [[ " $* " != *" --only "* || " $* " == *meeting* || " $* " == *meetcpu* ]]; then
  isolated dbus-run-session -- bash -c 'exec node bench/meeting/cpu.mjs --build "$0" 2>&3' "$BUILD" 3>&2 2>>"$work/session.log" || status=$?
fi
# The dock's editor and terminal against their bare floors.
if ((status == 0)) && [[ " $* " != *" --only "* || " $* " == *dock* ]]; then
  isolated dbus-run-session -- bash -c 'exec node bench/dock.mjs --build "$0" 2>&3' "$BUILD" 3>&2 2>>"$work/session.log" || status=$?
fi
# A GUI-thread command while 300 saved calls are listed, beside it alone.
if ((status == 0)) && [[ " $* " != *" --only "* || " $* " == *sessions* ]]; then
  isolated dbus-run-session -- bash -c 'exec node bench/session_list.mjs --build "$0" 2>&3' "$BUILD" 3>&2 2>>"$work/session.log" || status=$?
fi
# The pill following the pointer beside a bare xcb window doing the same.
if ((status == 0)) && [[ " $* " != *" --only "* || " $* " == *follow* ]]; then
  node bench/follow/follow_cost.mjs --build "$BUILD" || status=$?
fi
# The pill's bot: its web process beside a bare canvas page, the app after it hid.
if ((status == 0)) && [[ " $* " != *" --only "* || " $* " == *bots* ]]; then
  node bench/bots_pill.mjs --build "$BUILD" || status=$?
fi
if ((status)); then
  echo "bench failed ($status); session log:" >&2
  tail -n 20 "$work/session.log" >&2
fi
"$BUILD/bench/trovik-bench-web" || status=$?
# The file tools' folder walks beside ripgrep (no display needed).
"$BUILD/bench/trovik-bench-files" || status=$?
# The writing check beside a bare nspell pass, in Node (no display needed).
if [[ " $* " != *" --only "* || " $* " == *writing* ]]; then node bench/writing_check.mjs || status=$?; fi
echo
echo "== every figure of this run =="
{ grep -E 'ratio|faster|over by' "$out_log" | grep -v '^==' | sed 's/^ *//' | awk '!seen[$0]++'; } || true
rm -f "$out_log"
exit "$status"
