#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, skipping those present.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libcurl4-openssl-dev libsdl2-dev libgl-dev curl python3 openssl
  flex bison
  xvfb xauth libgl1-mesa-dri libegl-mesa0 xdotool
  lua5.4 libchipmunk-dev libcjson-dev libpolyclipping-dev
  clang libclang-rt-14-dev
  ffmpeg sox libsndfile1-dev libsamplerate0-dev pngcheck
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
