#!/usr/bin/env bash
# Builds one libFuzzer target with clang (address and undefined-behaviour
# sanitizers) into build-fuzz/ and runs it for the given number of seconds.
#   scripts/fuzz.sh TARGET SECONDS
# TARGET: title_reader, page_charset, mask_matcher, url_naming.
# The corpus grows in build-fuzz/corpus/TARGET; a crashing input is saved in
# build-fuzz/artifacts/TARGET/ and the script fails.
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 TARGET SECONDS" >&2
  exit 1
fi
target=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRACEWOOD_FUZZ_BUILD_DIR:-$root/build-fuzz}
fuzz_src=$root/tests/fuzz

cmake -S "$fuzz_src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "fuzz_$target" -j"$(nproc)" >/dev/null

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${FUZZ_SEED:+-seed=$FUZZ_SEED}
         -artifact_prefix="$artifacts/")
[[ -f $fuzz_src/$target.dict ]] && options+=(-dict="$fuzz_src/$target.dict")
inputs=("$corpus")
[[ -d $fuzz_src/seeds/$target ]] && inputs+=("$fuzz_src/seeds/$target")

echo "fuzz_$target: ${seconds}s" >&2
"$build/fuzz_$target" "${options[@]}" "${inputs[@]}"
