#!/usr/bin/env bash
# Builds everything and runs every test through CTest.
#   ./test.sh           normal build in build/
#   ./test.sh --asan    AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

BUILD=build
EXTRA=()
if [[ "${1:-}" == "--asan" ]]; then
  BUILD=build-asan
  EXTRA=(-DATOV_SANITIZE=ON -DATOV_BENCH=OFF)
fi
JOBS=$(nproc)
# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export LC_ALL=C QT_QPA_PLATFORM=offscreen
# Leaks inside system libraries (fontconfig, the session bus) are not ours.
# print_suppressions=0: a tool run by a test writes nothing of its own to stderr.
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 600
