#!/usr/bin/env bash
# The include-direction check on small trees, then on a copy of the source
# tree with one include against the order added at a time.
#   check_layers_test.sh CHECK_SCRIPT
set -uo pipefail
check=$1
root=$(cd "$(dirname "$check")/.." && pwd)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Allowed, one file per case (FOLDER INCLUDE): lower folders, the modelling
# runtime's mutual includes, wcsp -> expr, a method -> an earlier method of
# its chain, the dispatcher -> any method, the assembly -> anything.
while read -r from inc; do
    mkdir -p "$d/small/src/$from"
    printf '#include "%s"\n' "$inc" > "$d/small/src/$from/ok_$RANDOM$RANDOM.cpp"
done <<'EOF'
prep kelvo/data_pool.h
prep model/system.h
graph model/system.h
model graph/elem_node.h
wcsp expr/expr_node.h
simplex sparse/sx_vec.h
ipm simplex/sx_ad.h
sqp ipm/ipm_kernels.h
bb sparse/gs_solver.h
bb sqp/sqp_solve.h
sched wcsp/wcsp_tables.h
marvek wcsp/wcsp.h
dispatch bb/mip_dat.h
dispatch marvek/csp.h
program dispatch/mncal.h
EOF
out=$(bash "$check" "$d/small") || fail "allowed includes reported: $out"

# A folder missing from the layer table is reported.
mkdir -p "$d/small/src/newlib"
printf '#include "runtime/msg.h"\n' > "$d/small/src/newlib/c.cpp"
if out=$(bash "$check" "$d/small"); then fail "unknown folder passed"; fi
echo "$out" | grep -q '^src/newlib/c.cpp:1: folder newlib is not in the layer table' || fail "unknown folder: $out"

# A copy of what the script reads: src/ and the script. The untouched copy
# passes (the script run from the copy checks the copy).
mkdir -p "$d/tree/scripts"
cp -r "$root/src" "$d/tree/src"
cp "$check" "$d/tree/scripts/check-layers.sh"
out=$(bash "$d/tree/scripts/check-layers.sh") || fail "the source tree: $out"

# One include against the order at a time, put in as line 3 of a file of
# the tree (FILE INCLUDE EXPECTED-MESSAGE-START).
n=0
while read -r file inc want; do
    [ -f "$d/tree/$file" ] || fail "no $file in the tree"
    cp "$d/tree/$file" "$d/saved"
    sed -i "2a #include \"$inc\"" "$d/tree/$file"
    if out=$(bash "$d/tree/scripts/check-layers.sh"); then fail "$file -> $inc not reported"; fi
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$file -> $inc: other lines reported: $out"
    case "$out" in
        "$file:3: ${want//_/ }"*) ;;
        *) fail "$file -> $inc: got: $out" ;;
    esac
    echo "$out"
    cp "$d/saved" "$d/tree/$file"
    n=$((n + 1))
done <<'EOF'
src/runtime/msg.cpp front/run_solve.h runtime_includes_front,_a_higher_layer
src/prep/prep_driver.cpp sparse/dspsi.h prep_includes_sparse,_a_higher_layer
src/sparse/mlf.cpp simplex/sx_ad.h sparse_includes_simplex,_later_in_the_method_order_sparse<simplex<ipm<sqp<bb
src/simplex/sx_ad.cpp ipm/ipm_driver.h simplex_includes_ipm,_later_in_the_method_order
src/simplex/sx_node.cpp bb/global_engine.h simplex_includes_bb,_later_in_the_method_order
src/ipm/ipm_driver.cpp sqp/sqp_solve.h ipm_includes_sqp,_later_in_the_method_order
src/sqp/sqp_kkt.cpp bb/tree_engine.h sqp_includes_bb,_later_in_the_method_order
src/wcsp/real_wcsp.cpp sched/rcpsp.h wcsp_includes_sched,_later_in_the_method_order_wcsp<sched<marvek
src/sched/rcpsp_data.cpp marvek/csp.h sched_includes_marvek,_later_in_the_method_order
src/marvek/csp.cpp simplex/sx_ad.h marvek_includes_simplex,_a_method_of_the_other_chain
src/simplex/sx_ad.cpp wcsp/wcsp.h simplex_includes_wcsp,_a_method_of_the_other_chain
src/bb/mip_dat.cpp dispatch/mncal.h bb_includes_dispatch,_a_higher_layer
src/ipm/ipm_driver.cpp dispatch/mncal_sqp.h ipm_includes_dispatch,_a_higher_layer
src/dispatch/mncal.cpp program/method_bindings.h dispatch_includes_program,_a_higher_layer
EOF
[ "$n" -eq 14 ] || fail "ran $n of the 14 cases"

# Restored, the copy passes again.
out=$(bash "$d/tree/scripts/check-layers.sh") || fail "the restored copy: $out"
echo "layer check: every case as expected"
