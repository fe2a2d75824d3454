#!/usr/bin/env bash
# Installs the Debian packages the project needs, or says how to.
# Sourced by start.sh and test.sh; returns non-zero when packages are missing and cannot be
# installed by this user.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev
  libcli11-dev
  libmagick++-6.q16-dev libmagickcore-6.q16-6-extra
  libpng-dev libjpeg62-turbo-dev libtiff-dev libdeflate-dev
  libsane-dev libsane1 sane-utils
  libfftw3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xauth
  locales
  python3 python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed python3-matplotlib
  python3-pandas
  python3-hypothesis
  texlive-latex-base texlive-latex-recommended
  chromium
  python3-skimage
  python3-tifffile python3-zarr
  python3-pip python3-setuptools python3-wheel python3-venv dpkg-dev man-db  # pip install ., the .deb, man -l
)

vireo_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

vireo_install_dependencies() {
  local missing
  missing=$(vireo_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2 && apt-get install -y -q --no-install-recommends $missing >&2 || return 1
  else
    # The one line to run, ready to copy.
    echo "sudo apt-get install $missing" >&2
    return 1
  fi
}

vireo_build() {
  local build_dir=$1
  shift
  cmake -S "$VIREO_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2 &&
    cmake --build "$build_dir" >&2
}
