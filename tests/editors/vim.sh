#!/usr/bin/env bash
# The Vim files (editors/vim): Vim loads the syntax file without an error (vim -es), the
# filetype is detected for .pix and for a script whose #! line runs pixjit, and the
# tokens of tokens.tsv get the syntax groups that their TextMate scopes stand for; and
# the README's :make settings read --check's messages into the quickfix list.
# Usage: vim.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/../e2e/lib.bash"
command -v vim >/dev/null || { echo "FAIL: vim is missing (tools/ensure-deps.sh installs it)"; exit 1; }

# The quickfix settings of the README read what --check says.
printf 'x = 1;\nx == 5;\ny = x + z;\n' >"$work/q.pix"
vim -es -N -u NONE -i NONE -c "set makeprg=$pixjit\\ --check\\ %" \
  -c 'set errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%-G%.%#' \
  -c "edit $work/q.pix" -c 'silent make' \
  -c "call writefile(map(getqflist(), 'v:val.lnum . \":\" . v:val.col . v:val.type'), '$work/qf')" \
  -c 'qall!' </dev/null >/dev/null 2>&1
if [ "$(cat "$work/qf" 2>/dev/null | tr '\n' ' ')" != "2:3w 3:9e " ]; then
  echo "FAIL: :make with pixjit --check gave: $(cat "$work/qf" 2>/dev/null)"
  exit 1
fi

# The TextMate scope of each row to the Vim groups that may show it; rows of scopes Vim
# leaves plain (operators, names, punctuation) are left out.
awk -F'\t' -v dir="$src/tests/editors" '
  BEGIN {
    g["comment.line.shebang.pix"] = "pixShebang"
    g["punctuation.definition.comment.pix"] = g["comment.line.double-slash.pix"] = "pixComment"
    g["comment.block.pix"] = "pixComment"
    g["entity.name.constant.pix"] = "pixNamedExpr"; g["keyword.operator.definition.pix"] = "pixDefine"
    g["constant.numeric.decimal.pix"] = g["constant.numeric.hex.pix"] = "pixNumber"
    g["constant.numeric.octal.pix"] = g["constant.numeric.binary.pix"] = "pixNumber"
    g["constant.numeric.float.pix"] = "pixFloat"; g["constant.numeric.internal.pix"] = "pixInternal"
    g["entity.name.label.pix"] = "pixLabel\\|pixGotoTarget"; g["punctuation.separator.label.pix"] = "pixLabel"
    g["keyword.control.pix"] = "pixConditional\\|pixRepeat\\|pixStatement"
    g["keyword.control.goto.pix"] = "pixStatement"; g["storage.type.pix"] = "pixType"
    g["support.function.builtin.pix"] = "pixBuiltin"; g["keyword.other.asm.pix"] = "pixAsmKeyword"
    g["entity.name.function.asm.pix"] = g["variable.other.operand.pix"] = "pixAsm"
    g["variable.language.register.pix"] = "pixAsmRegister"; g["invalid.illegal.numeric.pix"] = "pixError"
  }
  /^#/ { next }
  ($4 in g) { printf "%s/%s\t%s\t%s\t^\\(%s\\)$\n", dir, $1, $2, $3, g[$4]; n++ }
  END { if (!n) exit 1 }' "$src/tests/editors/tokens.tsv" >"$work/rows" ||
  { echo "FAIL: no rows for Vim"; exit 1; }
printf '#!/usr/bin/env -S pixjit -O\nx = 1;\n' >"$work/script"
printf 'x = 1;\n' >"$work/plain.pix"

cat >"$work/check.vim" <<'VIM'
let s:out = []
let s:pass = 0
function! s:Bad(msg)
  call add(s:out, 'FAIL: ' . a:msg)
endfunction
filetype on
syntax on
for s:f in [g:dir . '/plain.pix', g:dir . '/script']
  execute 'edit ' . fnameescape(s:f)
  if &filetype ==# 'pix' | let s:pass += 1 | else | call s:Bad(s:f . ': filetype "' . &filetype . '"') | endif
endfor
for s:row in readfile(g:dir . '/rows')
  let [s:file, s:line, s:text, s:want] = split(s:row, "\t", 1)
  " (editing the file shown again would read it anew, with stale syntax)
  if expand('%:p') !=# fnamemodify(s:file, ':p')
    execute 'edit ' . fnameescape(s:file)
  endif
  let s:l = getline(str2nr(s:line))
  let s:groups = []
  let s:at = stridx(s:l, s:text)
  while s:at >= 0
    let s:group = synIDattr(synID(str2nr(s:line), s:at + 1, 1), 'name')
    call add(s:groups, s:group)
    if s:group =~# s:want | break | endif
    let s:at = stridx(s:l, s:text, s:at + 1)
  endwhile
  if empty(s:groups)
    call s:Bad(s:file . ':' . s:line . ": no '" . s:text . "'")
  elseif s:groups[-1] !~# s:want
    call s:Bad(s:file . ':' . s:line . ": '" . s:text . "' is " . string(s:groups) . ', not ' . s:want)
  else
    let s:pass += 1
  endif
endfor
if v:errmsg !=# '' | call s:Bad('Vim said: ' . v:errmsg) | endif
call add(s:out, s:pass . ' passed')
call writefile(s:out, g:dir . '/result')
qall!
VIM
vim -es -N -u NONE -i NONE --cmd "set rtp^=$src/editors/vim" --cmd "let g:dir = '$work'" \
  -S "$work/check.vim" >"$work/vim.out" 2>&1 </dev/null
status=$?
[ -s "$work/result" ] || { echo "FAIL: Vim wrote no result (exit $status)"; cat "$work/vim.out"; exit 1; }
cat "$work/result"
if [ "$status" != 0 ] || [ -s "$work/vim.out" ]; then
  echo "FAIL: Vim ended with $status: $(cat "$work/vim.out")"
  exit 1
fi
! grep -q '^FAIL' "$work/result" && grep -q '^[1-9][0-9]* passed' "$work/result"
