#!/usr/bin/env bash
# Installs every build and test dependency on Debian 12; only what is missing. With package
# names as arguments, installs those instead, without the packages they merely recommend.
# While another apt or dpkg run holds the package manager's lock, waits for it a few minutes
# (scripts/apt.sh).
set -euo pipefail
# libxtst-dev: a test clicks the game's window through an X server of its own (XTest).
packages=(g++ cmake ninja-build pkg-config libsdl2-dev libtbb-dev libpng-dev libfmt-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libxtst-dev clang-format)
options=()
if (($#)); then
  packages=("$@")
  options=(--no-install-recommends)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  source "$(dirname "$0")/apt.sh"
  apt_get update -qq
  apt_get install -y -qq "${options[@]}" "${missing[@]}"
fi
