#!/usr/bin/env bash
# Makes vireo-lab_<version>_<arch>.deb: the workbench, vireo with its man page and bash
# completion, and the Python package, installed under /usr. Its dependencies come from
# dpkg-shlibdeps (dpkg-dev) and cmake/VireoPackaging.cmake.
#
#   packaging/make-deb.sh [BUILD_DIR [CMAKE_OPTION...]]    # BUILD_DIR: build-deb by default
#
# The build is configured for /usr, without the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DVIREO_BUILD_TESTS=OFF "$@"
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls "$build"/vireo-lab_*.deb
