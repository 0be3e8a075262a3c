#!/usr/bin/env bash
# SDPLIB benchmark of the semidefinite methods: every instance of the set
# is converted with sdpa2dat and run by the test model gensdp twice, with
# the automatic method choice and with "meth: csdp", under a time limit.
# The table gives per run the status, the message, the objective, its
# relative error against optima.tsv, the iterations and the time, then the
# solved/failed counts. A time-out stays in the table as "time limit".
#
# With --peers the SDP solver of the Debian package coinor-csdp (installed
# with apt-get only then, never linked) runs on the same files; its time
# and our ratio are added. The column "check" marks a run whose objective
# disagrees with the published optimum to the digits optima.tsv prints
# ("optimum") or lies outside the peer's primal and dual objectives
# widened by 1e-6 relative ("peer", only where the peer reported success).
# A table per family follows: instances solved per method and the
# geometric mean of the time ratios.
#
# A run counts as solved only when it exits 0 with an OPTIMAL status and
# an objective inside the peer's primal and dual objectives widened by
# 1e-6 relative where the peer succeeded, else within 1e-6 relative of
# optima.tsv (|v - v*| <= 1e-6 max(1, |v*|)).
#
# The machine may be shared: the load average is recorded at the start and
# the end and beside every run. --jobs N runs N instances at once (each
# instance's runs stay one after another).
#
# Usage: bench/sdplib.sh [--build DIR] [--set DIR] [--instances a,b,...]
#                        [--limit SECONDS] [--out FILE] [--peers] [--jobs N]
set -u
args=""
for a in "$@"; do args="$args $a"; done
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
set_dir="$root/../shared/bench/sdp/sdplib"
instances=""
limit=60
out="$root/bench/RESULTS-sdp.md"
peers=0
jobs=1
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --set) set_dir="$2"; shift 2 ;;
    --instances) instances="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --peers) peers=1; shift ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd) || exit 2
out=$(realpath -m "$out")
if [ ! -d "$set_dir" ]; then
    echo "sdplib.sh: the SDPLIB set is not in $set_dir (give --set DIR)" >&2
    exit 2
fi
set_dir=$(cd "$set_dir" && pwd)
sdpa2dat="$build/sdpa2dat"
gensdp="$build/gensdp"
for b in "$sdpa2dat" "$gensdp"; do
    [ -x "$b" ] || { echo "missing program: $b" >&2; exit 2; }
done
peer=""
peer_version="-"
if [ "$peers" = 1 ]; then
    if ! command -v csdp > /dev/null; then
        apt-get install -y coinor-csdp > /dev/null 2>&1 || { echo "cannot install coinor-csdp" >&2; exit 2; }
    fi
    peer=$(command -v csdp)
    peer_version=$(dpkg-query -W -f='${Version}' coinor-csdp 2> /dev/null || echo unknown)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds of a command run in directory $1 (into $elapsed); its
# output in $1/run.out.
timed() {
    local start end dir=$1
    shift
    start=$(date +%s.%N)
    (cd "$dir" && timeout "$limit" "$@" > run.out 2>&1)
    local rc=$?
    end=$(date +%s.%N)
    elapsed=$(echo "$end - $start" | bc | awk '{ printf "%.2f", $1 }')
    return $rc
}

field() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ +/, ""); print; exit }' "$2"; }
load1() { cut -d' ' -f1 /proc/loadavg; }

# Relative error and the tolerance of the check column (1e-6, or half a
# unit of the last digit given).
relerr() {
    awk -v v="$1" -v o="$2" 'BEGIN {
        d = o; sub(/[eE].*/, "", d); n = 0
        if (index(d, ".")) { n = length(d) - index(d, ".") }
        e = 0; if (match(o, /[eE][-+]?[0-9]+/)) e = substr(o, RSTART + 1) + 0
        half = 0.5 * 10 ^ (e - n)
        den = (o < 0 ? -o : o); if (den < 1) den = 1
        tol = half / den; if (tol < 1e-6) tol = 1e-6
        r = (v - o) / den; if (r < 0) r = -r
        printf "%.2e %.2e", r, tol
    }'
}

# The runs of one instance: rows into $dir/rows, one verdict per line into
# $dir/verdicts, the time ratios of the solved runs into $dir/ratios.
run_instance() {
    local name=$1 optimum=$2 in=$3
    local dir="$work/$name"
    mkdir -p "$dir"
    : > "$dir/rows"
    : > "$dir/verdicts"
    : > "$dir/ratios"
    : > "$dir/family"
    if ! "$sdpa2dat" "$in" "$dir/model.dat" > /dev/null 2>&1; then
        echo "| $name | - | conversion failed | | - | - | - | - | - | - | - | $(load1) |" >> "$dir/rows"
        echo failed >> "$dir/verdicts"
        return
    fi
    local peer_time="-" peer_p="" peer_d="" load rc st msg obj its err tol verdict ratio meth check inpeer close
    if [ -n "$peer" ]; then
        if [[ "$in" == *.gz ]]; then gzip -dc "$in" > "$dir/peer.dat-s"; else cp "$in" "$dir/peer.dat-s"; fi
        if timed "$dir" "$peer" peer.dat-s; then
            peer_time=$elapsed
            peer_p=$(awk '/^Primal objective value:/ { print $4 }' "$dir/run.out")
            peer_d=$(awk '/^Dual objective value:/ { print $4 }' "$dir/run.out")
        elif [ $? != 124 ]; then peer_time=$elapsed; else peer_time="time limit"; fi
    fi
    for meth in auto csdp; do
        rm -f "$dir/kelvo.prm"
        [ "$meth" = csdp ] && printf 'begin\nmeth: csdp\nend\n' > "$dir/kelvo.prm"
        load=$(load1)
        if timed "$dir" "$gensdp" model.dat; then rc=0; else rc=$?; fi
        if [ "$rc" = 124 ]; then
            echo "| $name | $meth | time limit | | - | - | - | - | - | >$limit | $peer_time | $load |" >> "$dir/rows"
            echo failed >> "$dir/verdicts"
            echo "$meth failed - $peer_time" >> "$dir/family"
            continue
        fi
        st=$(field STATUS "$dir/run.out")
        msg=$(field ERROR_TYPE "$dir/run.out")
        obj=$(field VALUE_OF_OBJECTIVE "$dir/run.out")
        its=$(field ITERATION_COUNT "$dir/run.out")
        err="-"
        tol=1e-6
        if [ -n "$obj" ] && [[ "$optimum" =~ ^-?[0-9.]+([eE][-+]?[0-9]+)?$ ]]; then
            read -r err tol <<< "$(relerr "$obj" "$optimum")"
        fi
        check=""
        if [ "$err" != "-" ] && ! awk -v e="$err" -v t="$tol" 'BEGIN { exit !(e <= t) }'; then check="optimum"; fi
        inpeer=""
        if [ -n "$obj" ] && [ -n "$peer_p" ] && [ -n "$peer_d" ]; then
            inpeer=no
            if awk -v v="$obj" -v p="$peer_p" -v d="$peer_d" 'BEGIN {
                lo = p < d ? p : d; hi = p < d ? d : p
                s = (hi < 0 ? -hi : hi); if (s < 1) s = 1
                exit !(v >= lo - 1e-6 * s && v <= hi + 1e-6 * s) }'; then inpeer=yes; fi
        fi
        [ "$inpeer" = no ] && check="${check:+$check, }peer"
        # The peer's window where it succeeded, else 1e-6 of optima.tsv.
        close=no
        if [ -n "$inpeer" ]; then
            close=$inpeer
        elif [ "$err" != "-" ] && awk -v e="$err" 'BEGIN { exit !(e <= 1e-6) }'; then
            close=yes
        fi
        verdict=failed
        if [ "$rc" = 0 ] && [ "$st" = OPTIMAL ] && [ "$close" = yes ]; then verdict=solved; fi
        echo "$verdict" >> "$dir/verdicts"
        ratio="-"
        if [ "$peer_time" != "-" ] && [ "$peer_time" != "time limit" ] && [ "$verdict" = solved ]; then
            ratio=$(awk -v a="$elapsed" -v b="$peer_time" 'BEGIN { if (a < 0.01) a = 0.01; if (b < 0.01) b = 0.01; printf "%.2f", a / b }')
            echo "$ratio" >> "$dir/ratios"
        fi
        echo "$meth $verdict $ratio $peer_time" >> "$dir/family"
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$meth" "$verdict" \
            "${msg:-${st:-none}}" "${obj:--}" "$optimum" "$err" "${check:--}" "${its:--}" "$elapsed" \
            "$peer_time ($ratio)" "$load" >> "$dir/rows"
    done
    rm -f "$dir/model.dat" "$dir/peer.dat-s"
}

load_start=$(cat /proc/loadavg)
names=()
while IFS=$'\t' read -r name m n optimum status note; do
    [ "$name" = name ] && continue
    if [ -n "$instances" ] && [[ ",$instances," != *",$name,"* ]]; then continue; fi
    in="$set_dir/$name.dat-s.gz"
    [ -f "$in" ] || in="$set_dir/$name.dat-s"
    [ -f "$in" ] || { echo "$name: missing file" >&2; continue; }
    names+=("$name")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    run_instance "$name" "$optimum" "$in" &
done < "$set_dir/optima.tsv"
wait
load_end=$(cat /proc/loadavg)

rows="$work/rows"
: > "$rows"
declare -a ratios=()
for name in "${names[@]}"; do
    cat "$work/$name/rows" >> "$rows"
    while read -r r; do ratios+=("$r"); done < "$work/$name/ratios"
done
solved=$(cat "$work"/*/verdicts 2> /dev/null | grep -c '^solved$')
failed=$(cat "$work"/*/verdicts 2> /dev/null | grep -c '^failed$')

geo="-"
if [ "${#ratios[@]}" -gt 0 ]; then
    geo=$(printf '%s\n' "${ratios[@]}" | awk '{ s += log($1); c++ } END { printf "%.2f", exp(s / c) }')
fi
{
    echo "# SDPLIB benchmark of the semidefinite methods"
    echo
    echo "Regenerate: \`bash bench/sdplib.sh$args\` (build: $build)."
    echo
    echo "- machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
    echo "- build type: $(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build/CMakeCache.txt" 2> /dev/null)"
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- time limit per run: $limit s; instances run at once: $jobs"
    echo "- load average (1, 5, 15 min) at start: $(echo "$load_start" | cut -d' ' -f1-3), at end: $(echo "$load_end" | cut -d' ' -f1-3); the last column gives the 1-min load at the start of each run"
    echo "- peer: $([ -n "$peer" ] && echo "csdp (coinor-csdp $peer_version)" || echo "off")"
    echo
    echo "| instance | method | result | message | objective | optimum | rel. error | check | iterations | time (s) | peer time (ratio) | load |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    cat "$rows"
    echo
    echo "solved: $solved, failed: $failed; geometric mean of our time / peer time over the solved runs: $geo"
    echo
    echo "Per family (the name without its trailing numbers): instances, those the peer ends in the limit,"
    echo "runs solved per method, and the geometric mean of our time / peer time over the solved runs."
    echo
    echo "| family | instances | peer ends | auto solved | auto ratio | csdp solved | csdp ratio |"
    echo "|---|---|---|---|---|---|---|"
    for name in "${names[@]}"; do
        sed "s/^/$(echo "$name" | sed 's/[-0-9]*$//') /" "$work/$name/family"
    done | awk '
        { f = $1; m = $2; inst[f] = 1
          if (m == "auto") { n[f]++; if ($5 != "-" && $5 != "time") pe[f]++ }
          if ($3 == "solved") { sv[f, m]++; if ($4 != "-") { lr[f, m] += log($4); c[f, m]++ } } }
        END { for (f in inst) {
            printf "| %s | %d | %d", f, n[f], pe[f]
            split("auto csdp", ms, " ")
            for (k = 1; k <= 2; k++) { m = ms[k]
                printf " | %d | %s", sv[f, m], c[f, m] ? sprintf("%.2f", exp(lr[f, m] / c[f, m])) : "-" }
            printf " |\n" } }' | sort
    # Causes of the failures, kept by hand beside the script (also for a
    # chosen list of instances, such as those the peer ends in time).
    if [ -f "$root/bench/sdplib_causes.md" ]; then
        echo
        cat "$root/bench/sdplib_causes.md"
    fi
} > "$out"
echo "sdplib: $solved solved, $failed failed; table in $out"
exit 0
