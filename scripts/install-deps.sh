#!/usr/bin/env bash
# Installs what the build and the tests need; skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libboost-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libre2-dev libbrotli-dev zlib1g-dev libzip-dev libpugixml-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libturbojpeg0-dev libpng-dev libx11-dev libxtst-dev libsodium-dev libayatana-appindicator3-1 python3
  googletest libgtest-dev libbenchmark-dev
  nodejs npm
  xvfb openbox xcompmgr dbus dbus-x11 webkit2gtk-driver xdotool wmctrl x11-utils x11-xserver-utils iproute2 util-linux
  xclip xterm gir1.2-gtk-3.0 libxcb-xtest0-dev
  python3-dbus python3-gi sway
  ripgrep node-typescript rustfmt cargo bubblewrap python3-pytest golang-go
  fonts-noto-color-emoji
  poppler-utils libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui qpdf imagemagick
  libpoppler-cpp-dev libfreexl-dev zsh fish fd-find docx2txt xlsx2csv
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libasound2-dev libasound2-plugins espeak-ng sox libsox-fmt-alsa
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine that already has Node.js from elsewhere keeps it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

npm_install() { # folder
  local dir=$1 stamp=$1/node_modules/.lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_install frontend
# The benchmarks drive the app through the end-to-end harness too.
[[ ${1:-} == --tests || ${1:-} == --bench ]] && npm_install tests/e2e
[[ ${1:-} == --bench ]] && npm_install bench
exit 0
