#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   ./test.sh [CTEST-ARGS...]             the suite, as CI runs it
#   ./test.sh --sanitize [CTEST-ARGS...]  the suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#                                         in build-sanitize (several times slower; the Python package is left out)
set -euo pipefail
VIREO_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$VIREO_ROOT/scripts/deps.sh"
vireo_install_dependencies || exit 1
if [ "${1:-}" = "--sanitize" ]; then
  shift
  vireo_build "$VIREO_ROOT/build-sanitize" -DVIREO_SANITIZE=ON -DVIREO_BUILD_PYTHON=OFF || exit 1
  cd "$VIREO_ROOT/build-sanitize"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$VIREO_ROOT/scripts/asan.supp
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$VIREO_ROOT/scripts/lsan.supp:print_suppressions=0
  exec ctest --output-on-failure -j "$(nproc)" "$@"
fi
vireo_build "$VIREO_ROOT/build" || exit 1
cd "$VIREO_ROOT/build"
exec ctest --output-on-failure -j "$(nproc)" "$@"
