#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${TRACEWOOD_BUILD_DIR:-$root/build}
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
# A short run of every fuzz target over the code that reads untrusted bytes.
FUZZ_SECONDS=${FUZZ_SECONDS:-5} "$root/scripts/fuzz-smoke.sh"
# The core's tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (TRACEWOOD_SANITIZERS=0 leaves them out).
if [ "${TRACEWOOD_SANITIZERS:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh"
fi
# The tests of the work beside the window again, built with
# ThreadSanitizer (TRACEWOOD_TSAN=0 leaves them out).
if [ "${TRACEWOOD_TSAN:-1}" != 0 ]; then
  "$root/scripts/tsan.sh"
fi
