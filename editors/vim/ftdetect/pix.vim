" pix.vim - Vim filetype detection for pixjit's language: .pix files, and scripts whose
" first line runs pixjit (#!/usr/bin/env pixjit, #!/usr/bin/env -S pixjit -O).
autocmd BufRead,BufNewFile *.pix setfiletype pix
autocmd BufRead,BufNewFile * if getline(1) =~# '^#!.*\<pixjit\>' | setfiletype pix | endif
