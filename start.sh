#!/usr/bin/env bash
# Installs what is missing, builds, and starts the workbench.
set -euo pipefail
VIREO_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$VIREO_ROOT/scripts/deps.sh"
vireo_install_dependencies || exit 1
vireo_build "$VIREO_ROOT/build" || exit 1
exec "$VIREO_ROOT/build/shell/vireo-lab" "$@"
