#!/usr/bin/env bash
# Builds the core library, the tools and the core's test programs with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $TRACEWOOD_ASAN_BUILD_DIR) and runs those tests; any finding fails the run.
# The widgets and the embedded browser are left out: their tests run in the
# ordinary build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRACEWOOD_ASAN_BUILD_DIR:-$root/build-asan}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" -DTRACEWOOD_TEST_TIMEOUT=1200 >/dev/null

folders=(cache cacheproxy cli common crash history hostile ingest list platform scan settings)
targets=()
for folder in "${folders[@]}"; do
  [ -d "$root/tests/$folder" ] && targets+=("test_$folder")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Leaks are not looked for: the database engine and Qt keep memory until
# the process ends by design.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pattern=$(IFS='|'; echo "${folders[*]}")
(cd "$build" && ctest --output-on-failure -j"$(nproc)" -L "^($pattern)\$")
