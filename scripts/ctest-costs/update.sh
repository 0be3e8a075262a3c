#!/usr/bin/env bash
# Keeps the test times of the last full runs (build/ and build-asan/) as the
# seed for CTest's longest-first order on a fresh clone. Failed-test lists are
# left out so a kept file never makes a passing test look failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
for pair in build:release build-asan:sanitize; do
  src=${pair%%:*}/Testing/Temporary/CTestCostData.txt
  [ -f "$src" ] || continue
  { sed '/^---$/,$d' "$src" | sort; echo ---; } > "scripts/ctest-costs/${pair##*:}.txt"
done
