" pix.vim - Vim syntax of pixjit's language: keywords, built-ins, numbers in every form,
" comments, labels name::, named expressions NAME :== and NAME(a, b) :==, asm lines and
" a script's #! line.
" Copy editors/vim/ into ~/.vim (or add it to 'runtimepath').
if exists('b:current_syntax')
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn keyword pixConditional if else switch case default
syn keyword pixRepeat while do for
syn keyword pixStatement break continue goto return
syn keyword pixType int double void
" Built-ins are names followed by "(": elsewhere the same names are variables.
syn match pixBuiltin "\<\%(openWin\|rgb\|setPix\|leapFlushAll\|wait\|sqrt\|sin\|cos\|atan2\|pow\|floor\|fabs\|abs\|min\|max\|rnd\|millis\|getPix\|key\|keyPressed\|mouseX\|mouseY\|mouseButton\|mouseClicked\|print\|tan\|exp\|log\|log10\|atan\|asin\|acos\|ceil\|round\|trunc\|fmod\|hypot\|fmin\|fmax\)\>\ze\s*("

" Numbers: decimal with _, 0x 0o 0b, doubles 1.5 5. .5 2.5e-1 1e3, the compiler's ##s32#...$;
" digits a base does not have (0b102, 12a) are no number.
syn match pixError "\<\d[0-9A-Za-z_]*"
syn match pixNumber "\<\d[0-9_]*\>"
syn match pixNumber "\<0[xX][0-9A-Fa-f_]\+\>"
syn match pixNumber "\<0[oO][0-7_]\+\>"
syn match pixNumber "\<0[bB][01_]\+\>"
syn match pixFloat "\<\d[0-9_]*\.[0-9_]*\%([eE][+-]\=\d\+\)\="
syn match pixFloat "\%(\w\|\.\)\@<!\.\d[0-9_]*\%([eE][+-]\=\d\+\)\="
syn match pixFloat "\<\d[0-9_]*[eE][+-]\=\d\+\>"
syn match pixInternal "##\a\w*#[0-9A-Fa-f_.]*\$\="
syn match pixCharacter +'\%([^'\\]\|\\\%([ntr0\\'"abfv?]\|x\x\{1,2}\|\o\{1,3}\)\)'+

syn match pixLabel "\<\h\w*::"
syn match pixGotoTarget "\%(\<goto\s\+\)\@<=\h\w*"
syn match pixNamedExpr "\<\h\w*\ze\s*\%((\s*\%(\h\w*\%(\s*,\s*\h\w*\)*\)\=\s*)\s*\)\=:=="
syn match pixDefine ":=="
syn match pixDefine "^\s*#define\>"
syn match pixDefine +^\s*#include\s*\%(<[^>]*>\|"[^"]*"\)+

" asm: the rest of the line is typed IR, handed to the back end as it is.
syn match pixAsm "\<asm\>.*$" contains=pixAsmKeyword,pixInternal,pixAsmRegister
syn match pixAsmKeyword "\<asm\>" contained
syn match pixAsmRegister "\$\w\+" contained

syn keyword pixTodo contained TODO FIXME XXX
syn match pixComment "//.*$" contains=pixTodo
syn region pixComment start="/\*" end="\*/" contains=pixTodo
syn match pixShebang "\%^#!.*$"

hi def link pixConditional Conditional
hi def link pixRepeat Repeat
hi def link pixStatement Statement
hi def link pixType Type
hi def link pixBuiltin Function
hi def link pixNumber Number
hi def link pixCharacter Character
hi def link pixFloat Float
hi def link pixInternal Number
hi def link pixError Error
hi def link pixLabel Label
hi def link pixGotoTarget Label
hi def link pixNamedExpr Macro
hi def link pixDefine PreProc
hi def link pixAsm PreProc
hi def link pixAsmKeyword Keyword
hi def link pixAsmRegister Identifier
hi def link pixTodo Todo
hi def link pixComment Comment
hi def link pixShebang PreProc

let b:current_syntax = 'pix'
let &cpo = s:cpo_save
unlet s:cpo_save
