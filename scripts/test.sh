#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test under CTest.
#   scripts/test.sh             release build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The folders under src/ include one another in one direction only.
bash scripts/check-layers.sh
# Every option is stated: build/ may have been configured by build-and-run.sh.
dir=build; flags=(-DCMAKE_BUILD_TYPE=Release -DKELVO_SANITIZE=OFF -DKELVO_TESTS=ON -DKELVO_BENCH=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON -DKELVO_TESTS=ON -DKELVO_BENCH=OFF)
  # Leak detection is on: a leak fails the test that made it. scripts/lsan.supp
  # names the only third-party leak let through.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
# A fresh build dir has no test times yet: seed them from the kept ones so
# CTest starts the longest tests first and the run does not end on one of
# them (refresh with scripts/ctest-costs/update.sh after a full run).
costs=scripts/ctest-costs/release.txt
[ "$dir" = build-asan ] && costs=scripts/ctest-costs/sanitize.txt
if [ ! -e "$dir/Testing/Temporary/CTestCostData.txt" ] && [ -f "$costs" ]; then
  mkdir -p "$dir/Testing/Temporary"
  cp "$costs" "$dir/Testing/Temporary/CTestCostData.txt"
fi
cd "$dir"
ctest --output-on-failure -j"$(nproc)"
