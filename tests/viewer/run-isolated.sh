#!/bin/sh
# Runs a test program on a virtual X display, inside a network namespace of
# its own with only loopback up where that is allowed (root), so that the
# pages it browses can never reach the outside. TRACEWOOD_SCREEN sets the
# display's size (pictures of large windows need a large one).
program=$1
shift
screen="-screen 0 ${TRACEWOOD_SCREEN:-1280x1024x24}"
if command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec xvfb-run -a -s "$0" "$@"' "$screen" "$program" "$@"
fi
exec xvfb-run -a -s "$screen" "$program" "$@"
