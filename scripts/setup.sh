#!/usr/bin/env bash
# Installs the Debian packages that building and testing QuelmAV need.
# Idempotent: installs only what is missing, and touches the package lists
# only then.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev zlib1g-dev libpng-dev nlohmann-json3-dev libhivex-dev
  libssl-dev  # only for the benchmark's floor program (bench/floor.c)
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  ntfs-3g fuse3 xvfb xauth
  nsis-common
  wine64 gcc-mingw-w64-x86-64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
