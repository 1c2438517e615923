#!/usr/bin/env bash
# Builds and runs tracewood-bench-startup: the program's start at several
# history sizes next to a bare Qt window (see the head of
# tests/bench/StartupBench.cpp). Arguments go to it, for example
#   scripts/bench-startup.sh --rows 0,100000,1000000 --runs 5 --dir /var/tmp/tw-bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRACEWOOD_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tracewood-bench-startup >/dev/null
exec "$build/bin/tracewood-bench-startup" "$@"
