#!/usr/bin/env bash
# Installs the Debian packages Tracewood needs to build, run and test.
# Fast when everything is present: apt-get runs only for missing packages.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-private-dev qt6-webengine-dev qt6-svg-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  zlib1g-dev libgtest-dev libgumbo-dev libuchardet-dev libxxhash-dev libfontconfig-dev
  xvfb xauth attr tar zip unzip wmdocker xdotool
  libgl1-mesa-dri iproute2
  clang libclang-rt-14-dev libbenchmark-dev
  desktop-file-utils ccache
  libssl-dev ca-certificates python3 curl chromium libnss3-tools
  wget debian-handbook python3.11-doc
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
