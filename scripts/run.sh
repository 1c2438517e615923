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
# An empty cache gets demo pages, so that there is something to browse.
if [[ -z "$(ls -A "$cache_dir")" && -x "$bin/tracewood-democache" ]]; then
  echo "Filling the empty cache $cache_dir with demo pages." >&2
  "$bin/tracewood-democache" "$cache_dir" 300 >/dev/null
fi
# A new database is filled from the cache before the window first opens. The
# marker stays until that scan has succeeded, so an interrupted first run
# scans again next time.
scan_pending="$data_dir/.first-scan-pending"
if [[ ! -f "$data_dir/TRACEWOOD.GDB" ]]; then
  "$bin/tracewood-initdb" "$data_dir"
  touch "$scan_pending"
fi
mkdir -p "$data_dir/Queue" "$data_dir/Lists"
if [[ -f "$scan_pending" ]]; then
  echo "Building the history from $cache_dir." >&2
  if "$bin/tracewood-cli" --cache "$cache_dir" --data "$data_dir" scan >&2; then
    rm -f "$scan_pending"
  else
    echo "The first scan failed; it is tried again at the next start." >&2
  fi
fi

# The caching proxy that the embedded browser goes through, at the address
# of the program's Proxy setting (127.0.0.1:8080 unless changed;
# TRACEWOOD_PROXY_PORT moves the setting to 127.0.0.1:PORT first, so that
# the window and the proxy agree): started on this cache when nothing listens
# there yet (a proxy run as a service already does), and stopped when the
# program ends. It reads the program's settings: CachePath, DataPath, and
# InterceptTls and NoInterceptHosts for the HTTPS pages it records.
if [[ -n ${TRACEWOOD_PROXY_PORT:-} ]]; then
  "$bin/tracewood-cli" proxy "127.0.0.1:$TRACEWOOD_PROXY_PORT"
fi
proxy_address=$("$bin/tracewood-cli" proxy)
proxy_host=${proxy_address%:*}
proxy_port=${proxy_address##*:}
if ! (exec 3<>"/dev/tcp/$proxy_host/$proxy_port") 2>/dev/null; then
  echo "Starting the caching proxy on $proxy_address (log: $data_dir/cacheproxy.log)." >&2
  "$bin/tracewood-cacheproxy" --listen "$proxy_address" --cache "$cache_dir" --data "$data_dir" \
    2>>"$data_dir/cacheproxy.log" &
  proxy_pid=$!
  trap 'kill "$proxy_pid" 2>/dev/null; wait "$proxy_pid" 2>/dev/null' EXIT
fi

# Without a display of its own (a bare root shell), the window goes to a
# virtual one so the program still starts.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: starting on a virtual X display (xvfb-run)." >&2
  xvfb-run -a "$bin/tracewood"
else
  "$bin/tracewood"
fi
