#!/usr/bin/env bash
# Takes pictures of the main window (each tab, with the built-in Russian
# texts and with English.lng), the confirmation window, the tray menu and
# the whole virtual desktop with its tray, and the History tab with a page in
# the embedded browser, into screenshots/ (or the folder
# given). Runs on its own virtual X display with a tray host; builds the
# test program that takes them first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRACEWOOD_BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$root/screenshots}")
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_shell test_viewer
mkdir -p "$out"
TRACEWOOD_SCREENSHOTS="$out" TRACEWOOD_TRAY_TESTS='TrayHosted.Screenshots' \
  "$build/bin/test_shell" --gtest_filter='TrayHost.*' >/dev/null
# The History tab with a page shown by the embedded browser through the
# proxy, at 1280x800 and 1920x1080, with the page text, with the cache
# explorer and with both, in Russian and in English, and the view-settings
# window.
TRACEWOOD_SCREENSHOTS="$out" TRACEWOOD_SCREEN=1920x1200x24 QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb \
  "$root/tests/viewer/run-isolated.sh" "$build/bin/test_viewer" --gtest_filter='ViewerTest.Screenshot' >/dev/null
ls -1 "$out"/*.png
