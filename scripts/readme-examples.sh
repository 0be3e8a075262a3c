#!/usr/bin/env bash
# Runs every example of README.md and checks what it prints.
#   scripts/readme-examples.sh [BUILD_DIR]     (default: build)
# An example is an indented code block right after a line
#   <!-- example: KEY VALUE[; KEY VALUE ...][; exit N] -->
# Its lines run in one bash process (stop at the first failing command but
# the last, whose exit status is checked: 0 unless "exit N" says otherwise),
# from a scratch folder that links build/, tests/ and examples/ of this
# checkout, so the commands read as a user types them at the top of the
# clone and write nothing into it. Each expected text must begin a line of
# the output (runs of white space count as one blank).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd) || { echo "no build folder: ${1:-$top/build}" >&2; exit 2; }
readme=$top/README.md

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

examples=0 failed=0
expect="" block="" in_block=0 line_no=0 start=0

run_example() {
  local n=$1 exp=$2 code=$3
  local dir=$scratch/ex$n
  mkdir -p "$dir"
  ln -s "$build" "$dir/build"
  ln -s "$top/tests" "$dir/tests"
  ln -s "$top/examples" "$dir/examples"
  ln -s "$top/scripts" "$dir/scripts"
  local out=$dir.out want_exit=0 rc
  # Every command but the last must succeed; the last one's status is checked.
  (cd "$dir" && printf '%s\n' "$code" | timeout 120 bash -o pipefail) >"$out" 2>&1
  rc=$?
  local ok=1 msgs=""
  IFS=';' read -ra parts <<<"$exp"
  for p in "${parts[@]}"; do
    p=$(echo "$p" | sed 's/^ *//; s/ *$//')
    [ -n "$p" ] || continue
    if [[ $p =~ ^exit\ ([0-9]+)$ ]]; then want_exit=${BASH_REMATCH[1]}; continue; fi
    # Compare with white space runs folded to one blank: "STATUS OPTIMAL"
    # matches the program's column layout, and a value matches by its start.
    if ! awk -v want="$p" '
         { line = $0; gsub(/[ \t]+/, " ", line); sub(/^ /, "", line)
           if (index(line, want) == 1) found = 1 }
         END { exit found ? 0 : 1 }' "$out"; then
      ok=0; msgs+="  missing: $p"$'\n'
    fi
  done
  if [ "$rc" -ne "$want_exit" ]; then ok=0; msgs+="  exit status $rc, expected $want_exit"$'\n'; fi
  if [ $ok -eq 1 ]; then
    echo "ok     README.md:$start"
  else
    failed=$((failed + 1))
    echo "FAILED README.md:$start"
    printf '%s' "$msgs"
    echo "  --- commands"; printf '%s\n' "$code" | sed 's/^/  | /'
    echo "  --- output (last 20 lines)"; tail -n 20 "$out" | sed 's/^/  > /'
  fi
}

while IFS= read -r line || [ -n "$line" ]; do
  line_no=$((line_no + 1))
  if [ $in_block -eq 1 ]; then
    if [[ $line =~ ^\ \ \ \ (.*)$ ]]; then
      block+="${BASH_REMATCH[1]}"$'\n'; continue
    elif [ -z "$line" ] && [ -z "$block" ]; then
      continue
    elif [ -z "$line" ]; then
      # A blank line inside the block belongs to it only if indented lines follow;
      # examples are written without blank lines, so it ends the block.
      :
    fi
    examples=$((examples + 1))
    run_example "$examples" "$expect" "$block"
    in_block=0 block="" expect=""
  fi
  if [[ $line =~ ^\<!--\ example:\ (.*)\ --\>$ ]]; then
    expect=${BASH_REMATCH[1]}; in_block=1; block=""; start=$line_no
  fi
done <"$readme"
if [ $in_block -eq 1 ] && [ -n "$block" ]; then
  examples=$((examples + 1))
  run_example "$examples" "$expect" "$block"
fi

if [ $examples -eq 0 ]; then echo "README.md holds no example"; exit 1; fi
echo "$((examples - failed)) passed, $failed failed"
[ $failed -eq 0 ]
