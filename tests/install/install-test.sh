#!/usr/bin/env bash
# Installs a built tree under a temporary prefix and checks that the
# installed program works from there: every part in its place, the menu
# entry valid, the tools finding their language files and naming library
# through the links in bin/, and the window starting with a fresh home and
# ending cleanly on SIGTERM.
#   install-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

work=$(realpath "$(mktemp -d)")
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill -KILL "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
expect_file() { [[ -f $1 ]] || fail "missing $1"; }
expect_program() { [[ -x $1 && -f $1 ]] || fail "missing or not executable: $1"; }

prefix=$work/prefix
programs=$prefix/lib/tracewood
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  exit 1
}

# The parts, where the program and the menus look for them.
for tool in tracewood tracewood-cli tracewood-cacheproxy tracewood-initdb tracewood-democache; do
  expect_program "$programs/$tool"
  expect_program "$prefix/bin/$tool"
done
for tool in tracewood-cli tracewood-cacheproxy tracewood-initdb tracewood-democache; do
  [[ $(readlink -f "$prefix/bin/$tool") == "$programs/$tool" ]] || fail "bin/$tool does not lead to $programs/$tool"
done
expect_file "$programs/libUrlCvt.so"
expect_file "$programs/libtracewood-browser.so"
for file in "$source"/lang/*.lng; do expect_file "$programs/$(basename "$file")"; done
for file in "$source"/doc/*; do expect_file "$programs/doc/$(basename "$file")"; done
expect_file "$prefix/share/applications/tracewood.desktop"
expect_file "$prefix/share/icons/hicolor/scalable/apps/tracewood.svg"
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/tracewood.png
  expect_file "$png"
  # The width and height of a PNG: big-endian words at bytes 16 and 20.
  [[ -f $png ]] && read -r width height < <(od -An -j16 -N8 --endian=big -tu4 "$png")
  [[ -f $png && $width == "$size" && $height == "$size" ]] || fail "$png is not ${size}x${size}"
done

desktop-file-validate "$prefix/share/applications/tracewood.desktop" || fail "the menu entry is not valid"

# The proxy's user service names the installed proxy with no arguments of
# its own: it follows the program's settings.
unit=$prefix/share/systemd/user/tracewood-cacheproxy.service
expect_file "$unit"
if [[ -f $unit ]]; then
  grep -qxF "ExecStart=$programs/tracewood-cacheproxy" "$unit" || fail "the service does not start $programs/tracewood-cacheproxy: $(grep ExecStart "$unit")"
  grep -qxF "WantedBy=default.target" "$unit" || fail "the service is not wanted by the session"
fi

# Every installed binary finds its libraries without help, and none points
# back into the build tree.
for binary in "$programs"/tracewood* "$programs/libUrlCvt.so" "$programs/libtracewood-browser.so" \
  "$programs/libtracewood-window.so"; do
  missing=$(env -u LD_LIBRARY_PATH ldd "$binary" | grep 'not found' || true)
  [[ -z $missing ]] || fail "$binary lacks libraries: $missing"
  ! readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qF "$build" || fail "$binary looks for libraries in the build tree"
done

# The web engine comes with the browser's module, after the window's first
# paint: neither the program nor the window's library it loads pulls it in.
for binary in "$programs/tracewood" "$programs/libtracewood-window.so"; do
  ! env -u LD_LIBRARY_PATH ldd "$binary" | grep -qi webengine || fail "$binary links the web engine"
done

# A fresh user: nothing of this machine's settings, cache or database.
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
new_user=(env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH -u FIREBIRD_LOCK -u FIREBIRD_TMP -u LC_ALL
  -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u DBUS_SESSION_BUS_ADDRESS
  HOME="$home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
  PATH="$prefix/bin:/usr/bin:/bin")

# The command-line tool, called by name through bin/, from elsewhere.
cd "$work"
if paths=$("${new_user[@]}" tracewood-cli paths 2>"$work/paths.err"); then :; else
  fail "tracewood-cli paths ended with $?: $(cat "$work/paths.err")"
fi
grep -qxF "program directory: $programs/" <<<"$paths" || fail "wrong program directory: $paths"
grep -qxF "BinPath: $programs/" <<<"$paths" || fail "wrong BinPath: $paths"
for file in "$source"/lang/*.lng; do
  language=$(basename "$file" .lng)
  grep -q "^languages: .*\b$language\b" <<<"$paths" || fail "language $language not found: $paths"
done
grep -qxF "naming library: loaded from $programs/libUrlCvt.so" <<<"$paths" || fail "naming library: $paths"

# The window, started by name as the menu entry does (env and the launcher
# hand their process on to the program). Its first start prepares the
# default database; once the window exists it has written the system's
# Internet settings into its registry file.
settings=$home/.config/tracewood/registry.reg
"${new_user[@]}" tracewood >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 200); do
  grep -qF 'Internet Settings' "$settings" 2>/dev/null && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
grep -qF 'Internet Settings' "$settings" 2>/dev/null || fail "the window never came up"
expect_file "$home/.local/share/tracewood/TRACEWOOD.GDB"
[[ -d $home/.cache/brimstash ]] || fail "no cache folder was prepared"
sleep 0.5
kill -TERM "$program_pid" 2>/dev/null || true
status=0
wait "$program_pid" || status=$?
program_pid=
[[ $status == 0 ]] || fail "the program ended with $status on SIGTERM"
! grep -qF "embedded browser is not available" "$work/program.log" || fail "the installed browser module did not load"
grep -qF "\"BinPath\"=\"$programs/\"" "$settings" || fail "BinPath is not the installed folder: $(grep BinPath "$settings")"
if ((failures)); then
  echo "--- program output" >&2
  cat "$work/program.log" >&2
  exit 1
fi
echo "installed program under $prefix: all checks passed"
