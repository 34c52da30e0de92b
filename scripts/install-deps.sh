#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quiet and quick
# when everything is present already.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-qpa-plugins
  libgl-dev libglu1-mesa-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libfreetype-dev libfontconfig-dev hershey-fonts-data libxml2-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libgif-dev
  libfreetype-dev libfontconfig-dev
  libsdl2-dev libsdl2-mixer-dev libasmjit-dev libxcb1-dev
  xvfb xauth fonts-dejavu-core fonts-urw-base35 locales
  netpbm libtiff-tools openbox xdotool x11-utils
  nlohmann-json3-dev neovim python3
)
# fonts-urw-base35 gives "Arial" its usual metric-compatible face (the widget
# screenshots depend on it); locales lets the number tests build a comma locale;
# netpbm and libtiff-tools read and write the image files of the interop tests;
# libasmjit-dev lets the fast engine compile programs to native code (x86-64);
# qt6-qpa-plugins brings the X11 platform built stand-alone programs open under;
# libxcb1-dev lets them see whether a named X display can be reached;
# openbox, xdotool and x11-utils let the window-stacking test run under a window manager.
# nlohmann-json3-dev reads and writes the messages of atov lsp and atov dap; neovim
# is the real editor that the language server's client test drives.
# libgl1-mesa-dri and libegl-mesa0 draw the 3D viewer in software, also without
# a display; hershey-fonts-data is what tools/strokefont/ makes the stroke fonts from.
# python3 runs the random-program comparison of the engines (fuzz/progdiff).
if [[ "${1:-}" == "--bench" ]]; then
  PACKAGES+=(lua5.4 luajit tcc time)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
