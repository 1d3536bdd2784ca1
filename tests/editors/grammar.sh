#!/usr/bin/env bash
# The TextMate grammar (editors/textmate) tokenized as VS Code does it, with npm's
# vscode-textmate and vscode-oniguruma (installed by tools/npm-deps.sh into the build
# folder): tokens.tsv's table of tokens and their scopes, every built-in of the
# runtime's tables, and every example and test program with no character left unscoped.
# Usage: grammar.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
build=$(dirname "$pixjit")
. "$(dirname "$0")/../e2e/lib.bash"
command -v node >/dev/null || { echo "FAIL: node is missing (tools/ensure-deps.sh installs it)"; exit 1; }
"$src/tools/npm-deps.sh" "$build/npm" >/dev/null || { echo "FAIL: the npm packages could not be installed"; exit 1; }

# One call of each built-in, a row for each in the table beside the fixed rows.
cp "$src/tests/editors/tokens.tsv" "$work/tokens.tsv"
sed -i "s|^\([^#][^\t]*\)\t|$src/tests/editors/\1\t|" "$work/tokens.tsv"
n=0
for b in $(sed -n 's/.*{"\([a-zA-Z0-9]*\)", "[ifv]*", bi.*/\1/p' "$src"/runtime/*builtins.cpp); do
  n=$((n + 1))
  echo "x = $b(1);" >>"$work/builtins.pix"
  printf '%s\t%d\t%s\tsupport.function.builtin.pix\n' "$work/builtins.pix" "$n" "$b" >>"$work/tokens.tsv"
done
[ "$n" -gt 20 ] || { echo "FAIL: only $n built-ins found in runtime/"; exit 1; }
node "$src/tests/editors/tokens.mjs" "$build/npm" "$src/editors/textmate/pix.tmLanguage.json" \
  "$work/tokens.tsv" "$src"/examples/*.pix "$src"/tests/e2e/progs/*.pix "$work/builtins.pix"
