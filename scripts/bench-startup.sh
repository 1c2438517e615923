#!/usr/bin/env bash
# Milliseconds from the program's start to the first paint of its window on
# the offscreen platform, for an empty history and for a history made by
# scanning a generated cache of each page count given (default: 0 10000).
# Every run uses its own temporary settings, cache and database.
# Usage: scripts/bench-startup.sh [PAGES ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRACEWOOD_BUILD_DIR:-$root/build}
runs=${RUNS:-7}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tracewood-bench-startup tracewood-cli tracewood-initdb \
  tracewood-democache >/dev/null
bin=$build/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "| pages in the cache | rows in the history | runs | first paint ms: min | median | max |"
echo "|---|---|---|---|---|---|"
for pages in "${@:-0 10000}"; do
  home=$work/home-$pages
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen
  mkdir -p "$XDG_CACHE_HOME/brimstash" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  "$bin/tracewood-initdb" "$XDG_DATA_HOME/tracewood" >/dev/null
  rows=0
  if [ "$pages" -gt 0 ]; then
    "$bin/tracewood-democache" "$XDG_CACHE_HOME/brimstash" "$pages" >/dev/null
    rows=$("$bin/tracewood-cli" scan | sed -n 's/.*rows added: \([0-9]*\).*/\1/p')
  fi
  times=()
  for _ in $(seq "$runs"); do
    times+=("$(TRACEWOOD_T0_NS=$(date +%s%N) "$bin/tracewood-bench-startup" 2>/dev/null)")
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  echo "| $pages | $rows | $runs | $(head -1 <<<"$sorted") | $(sed -n "$(( (runs + 1) / 2 ))p" <<<"$sorted") | $(tail -1 <<<"$sorted") |"
done
