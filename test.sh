#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
VIREO_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$VIREO_ROOT/scripts/deps.sh"
vireo_install_dependencies || exit 1
vireo_build "$VIREO_ROOT/build" || exit 1
cd "$VIREO_ROOT/build"
exec ctest --output-on-failure -j "$(nproc)" "$@"
