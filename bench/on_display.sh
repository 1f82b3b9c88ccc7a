#!/usr/bin/env bash
# Runs a command on an X server of its own, started in the caller's network
# namespace, and ends that server after it.
#
#   bench/on_display.sh LOG-FILE command...
#
# Clients reach a server in their own namespace by its abstract socket, which
# no other namespace can take. The socket file in /tmp/.X11-unix can be taken:
# an X server started in another namespace (as every end-to-end file runs)
# finds display 0 free there, replaces the file of that number, and removes
# it when it ends, after which a client that needs the file cannot open the
# display.
set -euo pipefail
log=$1
shift
display_file=$(mktemp "${TMPDIR:-/tmp}/trovik-bench-display.XXXXXX")
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$display_file" >>"$log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do
  [[ -s $display_file ]] && break
  kill -0 "$xvfb" 2>/dev/null || { tail -n 20 "$log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $display_file ]] || { echo "Xvfb failed to report its display within 10 s" >&2; exit 1; }
DISPLAY=":$(head -n1 "$display_file")" "$@"
