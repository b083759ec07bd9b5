#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the program
# need. Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  g++ cmake pkg-config make libgtest-dev libgmock-dev libbenchmark-dev locales
  # text, fonts and images
  libicu-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  fonts-liberation fonts-liberation2 fonts-crosextra-carlito fonts-wqy-microhei
  libcairo2-dev libstb-dev libwebp-dev libjpeg62-turbo-dev libpng-dev libgif-dev
  libharfbuzz-dev zlib1g-dev
  # window
  libimgui-dev libglfw3-dev libgl-dev libx11-dev
  # printing, and the private print server used by the tests
  libcups2-dev cups cups-bsd cups-client cups-filters
  # tools used by the tests and the program
  poppler-utils qpdf xvfb xauth xdotool zenity xdg-utils
  # a face with CFF outlines for the PDF tests
  fonts-urw-base35
  # fuzz targets (built with clang's libFuzzer)
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get -o DPkg::Lock::Timeout=300 update -qq
  as_root apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests also run under the Italian locale.
if ! locale -a 2>/dev/null | grep -qi '^it_IT\.utf-\?8$'; then
  echo "setup-deps: generating it_IT.UTF-8"
  if [ -f /etc/locale.gen ] && grep -q '^# *it_IT.UTF-8 UTF-8' /etc/locale.gen; then
    as_root sed -i 's/^# *it_IT.UTF-8 UTF-8/it_IT.UTF-8 UTF-8/' /etc/locale.gen
  elif ! grep -q '^it_IT.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'it_IT.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
fi
