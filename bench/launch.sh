#!/bin/bash
# Starts a program for the bench: notes the exec time (epoch seconds, µs) and
# preloads the bench library into that program alone, not into this shell.
if [[ -n ${TROVIK_BENCH_EXEC_STAMP:-} ]]; then echo "$EPOCHREALTIME" >"$TROVIK_BENCH_EXEC_STAMP"; fi
if [[ -n ${TROVIK_BENCH_PRELOAD:-} ]]; then LD_PRELOAD=$TROVIK_BENCH_PRELOAD exec "$@"; fi
exec "$@"
