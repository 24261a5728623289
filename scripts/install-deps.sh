#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks, the demo and the Debian
# package need.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev libpugixml-dev libcpp-httplib-dev libmicrohttpd-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgif-dev libimagequant-dev
  clang clang-format libclang-rt-14-dev
  python3 curl gifsicle imagemagick
  libx11-dev libxext-dev
  xvfb xauth x11-apps x11-utils xdotool fonts-dejavu-core dbus-x11 trayer openbox iproute2 python3-xlib x11-xkb-utils xkb-data
  libxfixes-dev qt6-translations-l10n qt6-wayland python3-dbus python3-gi
  lxqt-panel xfce4-panel dunst sway xwayland grim
  help2man desktop-file-utils appstream dpkg-dev file lintian debhelper devscripts systemd debootstrap
  chromium chromium-driver python3-selenium python3-feedparser
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}"
fi
