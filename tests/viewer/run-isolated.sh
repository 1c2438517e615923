#!/bin/sh
# Runs a test program on a virtual X display, inside a network namespace of
# its own with only loopback up where that is allowed (root), so that the
# pages it browses can never reach the outside.
program=$1
shift
if command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec xvfb-run -a "$@"' sh "$program" "$@"
fi
exec xvfb-run -a "$program" "$@"
