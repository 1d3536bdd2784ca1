#!/usr/bin/env bash
# Rebuilds the seed files of the fuzz corpora from the project's own programs:
#   fuzz/corpus/compile/seed-*  the sources of the golden tests, the end-to-end programs,
#                               the examples, the benchmark kernels and the bad inputs
#                               of tests/e2e/failures.tsv
#   fuzz/corpus/backend/seed-*  the typed IR of each of those that compiles
#   fuzz/corpus/opt/seed-*      the same typed IR, for the optimizing back end
# Hand-made inputs (bad-*) and earlier findings (regress-*) are kept as they are.
# Usage: tools/make-corpus.sh [PIXJIT]   (default build/pixjit)
set -euo pipefail
cd "$(dirname "$0")/.."
pixjit=${1:-build/pixjit}
compile=fuzz/corpus/compile
backend=fuzz/corpus/backend
mkdir -p "$compile" "$backend"
rm -f "$compile"/seed-* "$backend"/seed-*

for t in tests/golden/*.t; do # the source is between the first two "%%" lines
  awk '/^%%$/ { n++; next } n == 1' "$t" >"$compile/seed-golden-$(basename "$t" .t).pix"
done
for f in tests/e2e/progs/*.pix examples/*.pix bench/kernels/*.pix; do
  [ -f "$f" ] || continue
  cp "$f" "$compile/seed-$(basename "$(dirname "$f")")-$(basename "$f")"
done
row=0
while IFS=$'\t' read -r want_exit _ source; do
  row=$((row + 1))
  [[ -z $want_exit || $want_exit == \#* ]] && continue
  printf '%b' "$source" >"$compile/seed-failure-$(printf %03d $row).pix"
done <tests/e2e/failures.tsv

for f in "$compile"/*.pix; do
  name=$(basename "$f" .pix)
  name=${name#seed-}
  if timeout 10 "$pixjit" --emit=tir "$f" >"$backend/seed-$name.tir" 2>/dev/null; then
    :
  else
    rm -f "$backend/seed-$name.tir"
  fi
done
mkdir -p fuzz/corpus/opt
rm -f fuzz/corpus/opt/seed-*
cp "$backend"/seed-* fuzz/corpus/opt/
echo "compile: $(ls "$compile" | wc -l) files, backend: $(ls "$backend" | wc -l) files"
