#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Non-interactive and idempotent; safe to run on every build.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache ninja-build
  googletest libgtest-dev libgmock-dev
  juce-modules-source
  librubberband-dev libflac-dev libvorbis-dev libogg-dev
  libpugixml-dev libsndfile1-dev libmpg123-dev
  libasound2-dev libfreetype-dev libfontconfig-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
  xvfb xauth libxtst-dev imagemagick
  python3 python3-fonttools python3-brotli
  fonts-bebas-neue
  sox flac vorbis-tools lame
  hydrogen-drumkits
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The embedded fonts: Monaspace Krypton from the npm registry, Bebas Neue from fonts-bebas-neue,
# into a cache outside the repo.
"$(dirname "$0")/fetch-fonts.sh"
