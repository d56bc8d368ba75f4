#!/usr/bin/env bash
# Installs, on Debian 12, the packages the build, the tests and the benchmarks use that are
# not installed yet. Runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build libgtest-dev libjpeg-dev
  clang libclang-rt-14-dev
  python3 python3-numpy python3-pil python3-tifffile python3-scipy python3-skimage
  libtiff-tools giflib-tools qhull-bin admesh ffmpeg ghostscript
  python3-stl python3-meshio gifsicle imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
