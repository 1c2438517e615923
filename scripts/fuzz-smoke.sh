#!/usr/bin/env bash
# CI smoke run of every fuzz target: a few seconds each (FUZZ_SECONDS, 10 by
# default). Fails on the first target that finds a crash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-10}
# A fixed seed keeps the smoke run repeatable; longer runs of scripts/fuzz.sh
# search at random.
export FUZZ_SEED=${FUZZ_SEED:-1}
for target in title_reader title_locator page_charset mask_matcher url_naming; do
  "$root/scripts/fuzz.sh" "$target" "$seconds"
done
echo "fuzz smoke: all targets ran ${seconds}s without a finding"
