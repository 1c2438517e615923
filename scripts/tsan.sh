#!/usr/bin/env bash
# The tests that run long work beside the window, built with ThreadSanitizer
# into build-tsan/ (or $TRACEWOOD_TSAN_DIR) and run; fails on any report.
# Qt, the database engine and the browser engine are not instrumented: what
# they synchronise inside themselves is taken on trust (scripts/tsan.supp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TRACEWOOD_TSAN_DIR:-$root/build-tsan}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_C_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_common test_history test_app test_list test_cache test_scan

# No lock-order checks: the database engine nests more of its own locks
# than the checker can follow (it stops with a CHECK failure), and their
# order is the engine's business; data races are still reported. A child
# that the tests fork (the unpacker's confinement, a helper run without
# privileges) may start threads: the checker cannot follow those, and would
# end the child instead.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 detect_deadlocks=0 die_after_fork=0 suppressions=$root/scripts/tsan.supp"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
# The windows open without the browser: its engine's threads share
# descriptor numbers with the program's through libraries that are not
# instrumented, which the checker reports as races it cannot place.
export TRACEWOOD_TESTS_WITHOUT_BROWSER=1
status=0
run() {
  local program=$1 filter=$2
  echo "== $program --gtest_filter=$filter"
  "$build/bin/$program" --gtest_filter="$filter" || status=1
}
run test_common 'WorkRunnerTest.*'
run test_history 'HistoryDatabaseThreadTest.*:HistoryIndexTest.*'
run test_list 'Marks*'
run test_cache '*'
run test_scan 'ScanTest.*'
run test_app 'WorkBesideWindowTest.*:ServiceTabTest.*:CacheExplorerTest.*Stop*:CacheExplorerTest.*Restore*:LayoutTest.EscStops*:HistoryListTest.Mark*:HistoryListTest.Ins*'
exit $status
