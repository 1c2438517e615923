#!/usr/bin/env bash
# Configures and builds Tracewood into build/ (or $TRACEWOOD_BUILD_DIR).
# ccache, when present, keeps compiled objects between builds and work trees.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRACEWOOD_BUILD_DIR:-$root/build}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
