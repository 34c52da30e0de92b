#!/usr/bin/env bash
# Builds the IDE and starts it with the welcome example (or the file given).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target atov32
exec build/ide/main/atov32 "${@:-examples/hello.tov}"
