#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it on the example data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Every option this build relies on is stated, since build/ is shared with
# scripts/test.sh (which turns the tests back on).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVO_SANITIZE=OFF -DKELVO_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tarnel2
./build/tarnel2 examples/tarnel2.dat
