#!/usr/bin/env bash
# Runs the native unit tests of a tree built with -DSANITIZE=ON. A memory
# error or undefined behaviour ends the test that met it with a report.
# Leak reports are off: GTK, GLib and WebKit keep what they allocate once for
# the life of the process.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-sanitize}
JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
cd "$BUILD" && exec ctest -j "$JOBS" --output-on-failure
