#!/usr/bin/env bash
# Installs what the build, the tests and the demo run need on Debian 12.
# Idempotent: packages already present are left alone; the dpkg lock is waited on.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev zlib1g-dev libminizip-dev libsqlite3-dev libicu-dev libxml2-dev
  nlohmann-json3-dev libcurl4-openssl-dev
  libcairo2-dev libpango1.0-dev libjpeg-dev fonts-dejavu-core fonts-liberation fonts-noto-cjk fontconfig
  libmpg123-dev libsoundtouch-dev libsdl2-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  libprotobuf-c-dev protobuf-c-compiler
  espeak-ng sox libsox-fmt-mp3 lame
  dict-freedict-eng-jpn dictzip
  python3
  clang-19 libclang-rt-19-dev clang-format wordnet-base
  xvfb xdotool x11-apps imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
