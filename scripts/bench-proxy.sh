#!/usr/bin/env bash
# Cache hits per second over loopback, side by side: nginx serving the page
# files themselves, Squid answering from its memory cache, and
# tracewood-cacheproxy answering from its cache, each measured with wrk
# keeping its connections alive, for 1 and 32 clients and pages of 5 KB and
# 200 KB. Both proxies get the pages from the nginx origin once before
# measuring, so every measured request is a hit. Prints a Markdown table of
# requests per second and CPU milliseconds per request of each server.
# Then HTTPS: nginx serving the files over TLS beside the proxy answering
# the same pages from its cache inside a CONNECT tunnel it reads
# (--intercept-tls, its own certificate for the site), both measured with
# hey (wrk cannot go through a proxy), keeping connections alive.
#
# Installs wrk, hey, nginx-light and squid when missing (they serve only this
# benchmark). Everything listens on 127.0.0.1 and lives in a temporary
# folder that is removed at the end.
#
# Usage: scripts/bench-proxy.sh [SECONDS per run, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRACEWOOD_BUILD_DIR:-$root/build}
seconds=${1:-5}

missing=()
for p in wrk hey nginx-light squid curl openssl; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tracewood-cacheproxy >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  return 1
}
# CPU clock ticks used so far by a process and its children threads/processes.
cpu_ticks() {
  local total=0 pid
  for pid in "$@"; do
    [[ -r /proc/$pid/stat ]] || continue
    read -r -a stat <"/proc/$pid/stat"
    total=$((total + stat[13] + stat[14]))
  done
  echo "$total"
}

# The pages: HTML text of the two sizes.
mkdir -p "$work/www"
for size in 5 200; do
  python3 - "$work/www/page${size}k.html" "$size" <<'EOF'
import sys
path, kb = sys.argv[1], int(sys.argv[2])
head = "<html><head><title>Benchmark page of %d KB</title></head><body>\n" % kb
line = "<p>Cached page text for the proxy benchmark, line %06d.</p>\n"
body, n = head, 0
while len(body) < kb * 1024 - 20:
    body += line % n
    n += 1
body = body[: kb * 1024 - 15] + "</body></html>\n"
open(path, "w").write(body)
EOF
done
chmod -R a+rX "$work/www"

# A test authority of the benchmark's own and the origin's certificate for
# 127.0.0.1 (the proxy checks the origin against it).
mkdir -p "$work/tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Benchmark test authority" \
  -keyout "$work/tls/ca.key" -out "$work/tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/tls/origin.key" \
  -out "$work/tls/origin.csr" 2>/dev/null
openssl x509 -req -in "$work/tls/origin.csr" -CA "$work/tls/ca.pem" -CAkey "$work/tls/ca.key" -CAcreateserial \
  -days 2 -extfile <(printf 'subjectAltName=IP:127.0.0.1\n') -out "$work/tls/origin.pem" 2>/dev/null

# nginx: the origin, and the speed of serving a file, plain and over TLS.
nginx_port=$(free_port)
nginx_tls_port=$(free_port)
cat >"$work/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  keepalive_timeout 60;
  default_type text/html;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { expires 1h; }
  }
  server {
    listen 127.0.0.1:$nginx_tls_port ssl;
    ssl_certificate $work/tls/origin.pem;
    ssl_certificate_key $work/tls/origin.key;
    ssl_session_cache shared:SSL:1m;
    root $work/www;
    location / { expires 1h; }
  }
}
EOF
nginx -e "$work/nginx-error.log" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
nginx_pid=$!
wait_for_port "$nginx_port"

# Squid with a memory cache only.
squid_port=$(free_port)
mkdir -p "$work/squid"
chown proxy: "$work/squid" 2>/dev/null || true
cat >"$work/squid.conf" <<EOF
http_port 127.0.0.1:$squid_port
http_access allow all
cache_mem 256 MB
maximum_object_size_in_memory 1 MB
memory_cache_mode always
access_log none
cache_store_log none
cache_log $work/squid/cache.log
pid_filename $work/squid/squid.pid
coredump_dir $work/squid
shutdown_lifetime 0 seconds
EOF
squid -N -f "$work/squid.conf" &
pids+=($!)
squid_pid=$!
wait_for_port "$squid_port"

# tracewood-cacheproxy on an empty cache of its own.
proxy_port=$(free_port)
mkdir -p "$work/cache" "$work/data"
"$build/bin/tracewood-cacheproxy" --listen "127.0.0.1:$proxy_port" --cache "$work/cache" --data "$work/data" \
  --intercept-tls --origin-ca "$work/tls/ca.pem" 2>"$work/cacheproxy.log" &
pids+=($!)
proxy_pid=$!
wait_for_port "$proxy_port"

# Each proxy fetches each page from nginx once; then it holds them.
for size in 5 200; do
  url="http://127.0.0.1:$nginx_port/page${size}k.html"
  for _ in 1 2 3; do
    curl -s -o /dev/null -x "127.0.0.1:$squid_port" "$url"
    curl -s -o /dev/null -x "127.0.0.1:$proxy_port" "$url"
  done
  curl -s -D - -o /dev/null -x "127.0.0.1:$squid_port" "$url" | grep -qi '^X-Cache: HIT' ||
    echo "note: Squid does not answer $url from its cache" >&2
done
grep -q 'fetch+store' "$work/cacheproxy.log" || echo "note: the proxy stored nothing" >&2

cat >"$work/absolute.lua" <<'EOF'
-- A proxy request: the target is the page's whole address.
wrk.path = os.getenv("BENCH_URL")
EOF
cat >"$work/fresh.lua" <<'EOF'
-- Every request names a page never asked for before (a new query), so a
-- proxy fetches and stores each one: the cold path.
local base = os.getenv("BENCH_URL")
local run = os.getenv("BENCH_RUN")
local count = 0
request = function()
  count = count + 1
  return wrk.format(nil, base .. "?run=" .. run .. "&n=" .. count)
end
EOF

# Requests per second and CPU ms per request of one run.
measure() { # clients url server-pids... ; proxy runs take BENCH_PROXY
  local clients=$1 url=$2
  shift 2
  local threads=$((clients < 2 ? 1 : 2)) before after output rps requests errors
  before=$(cpu_ticks "$@")
  local script=$work/absolute.lua
  [[ -n ${BENCH_FRESH:-} ]] && script=$work/fresh.lua
  if [[ -n ${BENCH_PROXY:-} ]]; then
    output=$(BENCH_URL=$url BENCH_RUN=$RANDOM wrk -t"$threads" -c"$clients" -d"${seconds}s" -s "$script" \
      "http://$BENCH_PROXY/")
  else
    output=$(BENCH_URL=$url BENCH_RUN=$RANDOM wrk -t"$threads" -c"$clients" -d"${seconds}s" -s "$script" \
      "http://127.0.0.1:$nginx_port/")
  fi
  after=$(cpu_ticks "$@")
  rps=$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' <<<"$output")
  requests=$(awk '/requests in/ {print $1}' <<<"$output")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$output")
  [[ -n $errors ]] && echo "note: $url $clients clients: $errors" >&2
  local ticks_per_s
  ticks_per_s=$(getconf CLK_TCK)
  awk -v r="$rps" -v t=$((after - before)) -v n="$requests" -v hz="$ticks_per_s" \
    'BEGIN { printf "%s|%.3f", r, (n > 0 ? t * 1000 / hz / n : 0) }'
}

nginx_pids() { echo "$nginx_pid" $(pgrep -P "$nginx_pid" || true); }

echo "| page | clients | nginx req/s | Squid memory cache req/s | tracewood-cacheproxy req/s | proxy / nginx | proxy / Squid | CPU ms per request: nginx / Squid / proxy |"
echo "|---|---|---|---|---|---|---|---|"
for size in 5 200; do
  url="http://127.0.0.1:$nginx_port/page${size}k.html"
  for clients in 1 32; do
    IFS='|' read -r n_rps n_cpu <<<"$(measure "$clients" "$url" $(nginx_pids))"
    IFS='|' read -r s_rps s_cpu <<<"$(BENCH_PROXY=127.0.0.1:$squid_port measure "$clients" "$url" "$squid_pid")"
    IFS='|' read -r p_rps p_cpu <<<"$(BENCH_PROXY=127.0.0.1:$proxy_port measure "$clients" "$url" "$proxy_pid")"
    awk -v size="$size" -v c="$clients" -v n="$n_rps" -v s="$s_rps" -v p="$p_rps" \
      -v nc="$n_cpu" -v sc="$s_cpu" -v pc="$p_cpu" \
      'BEGIN { printf "| %d KB | %d | %d | %d | %d | %.2f | %.2f | %.3f / %.3f / %.3f |\n",
               size, c, n, s, p, (n > 0 ? p / n : 0), (s > 0 ? p / s : 0), nc, sc, pc }'
  done
done

# HTTPS: the proxy fetches each page once over TLS (checking nginx against
# the test authority); then hey asks for it through the proxy, which ends TLS
# with its local authority's certificate and answers from its cache, and
# straight from nginx over TLS. hey checks no certificate.
local_ca=$("$build/bin/tracewood-cacheproxy" --data "$work/data" --cache "$work/cache" --print-ca)
for size in 5 200; do
  url="https://127.0.0.1:$nginx_tls_port/page${size}k.html"
  curl -s -o /dev/null --cacert "$local_ca" -x "127.0.0.1:$proxy_port" "$url"
done
grep -q "https://127.0.0.1:$nginx_tls_port/page5k.html" "$work/cacheproxy.log" ||
  echo "note: the proxy logged no HTTPS page" >&2

measure_tls() { # clients url proxy-or-empty server-pids...
  local clients=$1 url=$2 via=$3
  shift 3
  local before after output rps requests errors
  before=$(cpu_ticks "$@")
  if [[ -n $via ]]; then
    output=$(hey -z "${seconds}s" -c "$clients" -x "$via" "$url")
  else
    output=$(hey -z "${seconds}s" -c "$clients" "$url")
  fi
  after=$(cpu_ticks "$@")
  rps=$(awk '/Requests\/sec:/ {printf "%.0f", $2}' <<<"$output")
  requests=$(awk '/\[200\]/ {print $2}' <<<"$output")
  errors=$(awk '/^\s+\[[^2]..\]|Error distribution/ {print}' <<<"$output")
  [[ -n $errors ]] && echo "note: $url $clients clients: $errors" >&2
  awk -v r="$rps" -v t=$((after - before)) -v n="${requests:-0}" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%s|%.3f", r, (n > 0 ? t * 1000 / hz / n : 0) }'
}

echo
echo "| HTTPS page | clients | nginx over TLS req/s | tracewood-cacheproxy, TLS read, req/s | proxy / nginx | CPU ms per request: nginx / proxy |"
echo "|---|---|---|---|---|---|"
for size in 5 200; do
  url="https://127.0.0.1:$nginx_tls_port/page${size}k.html"
  for clients in 1 32; do
    IFS='|' read -r n_rps n_cpu <<<"$(measure_tls "$clients" "$url" "" $(nginx_pids))"
    IFS='|' read -r p_rps p_cpu <<<"$(measure_tls "$clients" "$url" "http://127.0.0.1:$proxy_port" "$proxy_pid")"
    awk -v size="$size" -v c="$clients" -v n="$n_rps" -v p="$p_rps" -v nc="$n_cpu" -v pc="$p_cpu" \
      'BEGIN { printf "| %d KB | %d | %d | %d | %.2f | %.3f / %.3f |\n", size, c, n, p, (n > 0 ? p / n : 0), nc, pc }'
  done
done
echo

# The cold path: one client asking for a new 5 KB page each time, so each
# proxy fetches it from nginx and stores it (the proxy also syncs it to
# disk and writes its queue file) while nginx serves the file directly, so
# nginx's figure is no yardstick here.
url="http://127.0.0.1:$nginx_port/page5k.html"
export BENCH_FRESH=1
IFS='|' read -r n_rps n_cpu <<<"$(measure 1 "$url" $(nginx_pids))"
IFS='|' read -r s_rps s_cpu <<<"$(BENCH_PROXY=127.0.0.1:$squid_port measure 1 "$url" "$squid_pid")"
IFS='|' read -r p_rps p_cpu <<<"$(BENCH_PROXY=127.0.0.1:$proxy_port measure 1 "$url" "$proxy_pid")"
unset BENCH_FRESH
awk -v n="$n_rps" -v s="$s_rps" -v p="$p_rps" -v nc="$n_cpu" -v sc="$s_cpu" -v pc="$p_cpu" \
  'BEGIN { printf "| 5 KB, each a new page (fetched and stored) | 1 | %d | %d | %d | - | %.2f | %.3f / %.3f / %.3f |\n",
           n, s, p, (s > 0 ? p / s : 0), nc, sc, pc }'
echo "stored by the proxy: $(find "$work/data/Queue" -name '*.que' | wc -l) queue files" >&2

# The time one new page takes: straight from nginx on a new connection (as
# a proxy fetches it), and through the proxy on a kept-alive connection
# (which fetches, answers, and stores it behind the answer); median of 200
# each, taken in turns.
python3 - "$nginx_port" "$proxy_port" <<'EOF'
import socket, statistics, sys, time
nginx, proxy = int(sys.argv[1]), int(sys.argv[2])

def read_answer(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        data += sock.recv(65536)
    head, body = data.split(b"\r\n\r\n", 1)
    length = int([line.split(b":")[1] for line in head.split(b"\r\n") if line.lower().startswith(b"content-length")][0])
    while len(body) < length:
        body += sock.recv(65536)

def direct(n):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", nginx)) as sock:
        sock.sendall(b"GET /page5k.html?direct=%d HTTP/1.0\r\n\r\n" % n)
        read_answer(sock)
    return time.perf_counter() - start

client = socket.create_connection(("127.0.0.1", proxy))
def through_proxy(n):
    start = time.perf_counter()
    client.sendall(b"GET http://127.0.0.1:%d/page5k.html?cold=%d HTTP/1.1\r\nHost: x\r\n\r\n" % (nginx, n))
    read_answer(client)
    return time.perf_counter() - start

times = {"direct": [], "proxy": []}
for n in range(200):
    times["direct"].append(direct(n))
    times["proxy"].append(through_proxy(n))
d, p = statistics.median(times["direct"]) * 1000, statistics.median(times["proxy"]) * 1000
print("\nA new 5 KB page, median of 200: straight from nginx %.2f ms, through the proxy (fetched and stored) %.2f ms, %.1f times" % (d, p, p / d))
EOF
