#!/bin/sh
# Runs the corpus test inside a network namespace of its own with only
# loopback up where that is allowed (root): the browser it starts asks for
# things of its own besides the test's pages, and through the proxy they
# could otherwise leave the machine. Outside a namespace the browser is
# not started (TRACEWOOD_ISOLATED stays unset).
program=$1
shift
if command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && TRACEWOOD_ISOLATED=1 exec "$0" "$@"' "$program" "$@"
fi
exec "$program" "$@"
