#!/usr/bin/env bash
# The folders stand in layers: a folder includes and links only folders below its own.
# Every #include "folder/..." of every .cpp and .h of the source folders, and every
# target_link_libraries line of CMakeLists.txt, is checked against the table of ranks
# below. Folders of one rank are peers, which may not include each other (the front end
# and the middle end: the chain runs them in turn). The check first proves on a small
# tree of its own that it finds an upward include and an upward link, and it fails when
# it finds nothing to check.
# Usage: layering.sh PIXJIT SOURCE_DIR
set -uo pipefail
src=$2

# Folder and rank, lowest first.
ranks='
base 0
runtime 1
asm 2
codegen 3
opt 4
frontend 5
middle 5
chain 6
driver 7
'
# Folders with code that are no layer of the compiler (they may include any layer).
outside='tests fuzz bench tools docs examples build'

rank_of() { # folder -> rank, or nothing
  awk -v f="$1" '$1 == f { print $2 }' <<<"$ranks"
}

# check_tree DIR: prints every fault, then "checked INCLUDES LINKS"; status 1 on a fault.
check_tree() {
  local dir=$1 faults=0 includes=0 links=0
  local folder file line target r rt
  # Every folder with code is in the table, or known to stand outside it.
  for folder in "$dir"/*/; do
    folder=$(basename "$folder")
    [[ " $outside " == *" $folder "* ]] && continue
    compgen -G "$dir/$folder/*.cpp" >/dev/null || compgen -G "$dir/$folder/*.h" >/dev/null ||
      continue
    if [ -z "$(rank_of "$folder")" ]; then
      echo "folder $folder/ has no rank in tests/layering.sh"
      faults=$((faults + 1))
    fi
  done
  while read -r folder r; do
    [ -n "$folder" ] || continue
    for file in "$dir/$folder"/*.cpp "$dir/$folder"/*.h; do
      [ -f "$file" ] || continue
      while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%/*}
        includes=$((includes + 1))
        rt=$(rank_of "$target")
        if [ "$target" != "$folder" ] && { [ -z "$rt" ] || [ "$rt" -ge "$r" ]; }; then
          echo "${file#"$dir"/}: $folder/ (rank $r) includes $target/ (rank ${rt:-none}): $line"
          faults=$((faults + 1))
        fi
      done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' "$file")
    done
  done <<<"$ranks"
  # The link lines: target_link_libraries(pix_X ... pix_Y ...), over several lines too.
  while read -r folder target; do
    links=$((links + 1))
    r=$(rank_of "$folder")
    rt=$(rank_of "$target")
    if [ -z "$r" ] || [ -z "$rt" ] || [ "$rt" -ge "$r" ]; then
      echo "CMakeLists.txt: pix_$folder (rank ${r:-none}) links pix_$target (rank ${rt:-none})"
      faults=$((faults + 1))
    fi
  done < <(tr '\n' ' ' <"$dir/CMakeLists.txt" |
    grep -oE 'target_link_libraries\([^)]*\)' |
    awk '{ gsub(/target_link_libraries\(|\)/, ""); if ($1 !~ /^pix_/) next;
           for (i = 2; i <= NF; ++i) if ($i ~ /^pix_/) print substr($1, 5), substr($i, 5) }')
  echo "checked $includes includes, $links links"
  [ "$faults" -eq 0 ]
}

# The check itself: a tree whose assembler includes the code generator and whose front
# end links the middle end must fail, once for each fault.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/asm" "$work/codegen" "$work/frontend" "$work/middle"
printf '#include "codegen/ramun.h"\n' >"$work/asm/x86asm.h"
printf '#include "asm/x86asm.h"\n' >"$work/codegen/ramun.h"
printf '#include "frontend/tovek.h"\n' >"$work/frontend/scan.cpp"
printf '#include "frontend/tovek.h"\n' >"$work/middle/lower.cpp"
printf 'target_link_libraries(pix_frontend PUBLIC pix_middle)\ntarget_link_libraries(pix_middle PUBLIC\n  pix_runtime)\n' \
  >"$work/CMakeLists.txt"
selftest=$(check_tree "$work")
if [ $? -eq 0 ] || [ "$(grep -vc '^checked' <<<"$selftest")" -ne 3 ]; then
  echo "FAIL: the check does not find the faults of its own tree:"
  echo "$selftest"
  exit 1
fi

out=$(check_tree "$src")
status=$?
echo "$out"
if [ $status -ne 0 ]; then
  echo "FAIL: a folder includes or links one that is not below it"
  exit 1
fi
# Fail closed: a tree read wrongly shows no includes or no links at all.
if grep -q '^checked 0 includes\|, 0 links$' <<<"$out"; then
  echo "FAIL: nothing was checked"
  exit 1
fi
echo "PASS"
