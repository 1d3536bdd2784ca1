#!/usr/bin/env bash
# Installs the npm packages that the editor test needs (the TextMate tokenizer VS Code
# uses and its regular-expression engine) into DIR/node_modules, once. DIR lies in the
# build folder, which git ignores. Node and npm come from tools/ensure-deps.sh.
# Usage: tools/npm-deps.sh DIR
set -euo pipefail
dir=$1
packages=(vscode-textmate@9.2.0 vscode-oniguruma@2.0.1)
if ! command -v npm >/dev/null; then
  echo "npm is missing: tools/ensure-deps.sh installs it" >&2
  exit 1
fi
stamp="$dir/node_modules/.pixjit-$(echo "${packages[*]}" | tr " @" "-_")"
[ -e "$stamp" ] && exit 0
mkdir -p "$dir"
npm install --prefix "$dir" --no-save --no-audit --no-fund --loglevel=error "${packages[@]}" >&2
touch "$stamp"
