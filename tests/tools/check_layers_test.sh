#!/usr/bin/env bash
# The include-direction check on small trees, then on the source tree.
#   check_layers_test.sh CHECK_SCRIPT
set -uo pipefail
check=$1
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$d/src/runtime" "$d/src/prep" "$d/src/graph" "$d/src/model" "$d/src/wcsp" "$d/src/bb" "$d/src/program"
# Allowed: lower folders, the modelling runtime's mutual includes, wcsp -> expr,
# method -> method, the assembly -> anything.
printf '#include "kelvo/data_pool.h"\n#include "model/system.h"\n' > "$d/src/prep/ok.cpp"
printf '#include "model/system.h"\n' > "$d/src/graph/ok.cpp"
printf '#include "graph/elem_node.h"\n' > "$d/src/model/ok.cpp"
printf '#include "expr/expr_node.h"\n#include "simplex/sx_record.h"\n' > "$d/src/wcsp/ok.cpp"
printf '#include "simplex/sx_record.h"\n' > "$d/src/bb/ok.cpp"
printf '#include "bb/bb_entries.h"\n' > "$d/src/program/ok.cpp"
out=$(bash "$check" "$d") || fail "allowed includes reported: $out"

# Upward: reported with file and line, and the check fails.
printf '#include <cstdio>\n#include "front/run_solve.h"\n' > "$d/src/runtime/a.cpp"
printf '// x\n#include "sparse/dspsi.h"\n' > "$d/src/prep/b.h"
if out=$(bash "$check" "$d"); then fail "upward includes not reported"; fi
echo "$out"
echo "$out" | grep -q '^src/runtime/a.cpp:2: runtime includes front' || fail "runtime -> front"
echo "$out" | grep -q '^src/prep/b.h:2: prep includes sparse' || fail "prep -> sparse"
[ "$(echo "$out" | wc -l)" -eq 2 ] || fail "other lines reported"
rm "$d/src/runtime/a.cpp" "$d/src/prep/b.h"

# A folder missing from the layer table is reported too.
mkdir -p "$d/src/newlib"
printf '#include "runtime/msg.h"\n' > "$d/src/newlib/c.cpp"
if out=$(bash "$check" "$d"); then fail "unknown folder passed"; fi
echo "$out" | grep -q 'newlib is not in the layer table' || fail "unknown folder message"
rm -r "$d/src/newlib"

# The source tree itself.
bash "$check" || fail "the source tree"
echo "layer check: every case as expected"
