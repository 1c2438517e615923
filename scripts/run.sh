#!/usr/bin/env bash
# Installs what is missing, builds, prepares the embedded defaults (each only
# when missing) and starts Tracewood.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
bin=${TRACEWOOD_BUILD_DIR:-$root/build}/bin

data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/tracewood
cache_dir=${XDG_CACHE_HOME:-$HOME/.cache}/brimstash
mkdir -p "$cache_dir"
if [[ ! -f "$data_dir/TRACEWOOD.GDB" ]]; then
  "$bin/tracewood-initdb" "$data_dir"
fi
mkdir -p "$data_dir/Queue" "$data_dir/Lists"

# Without a display of its own (a bare root shell), the window goes to a
# virtual one so the program still starts.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: starting on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a "$bin/tracewood"
fi
exec "$bin/tracewood"
