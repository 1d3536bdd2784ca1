# pixjit.bash - bash completion of pixjit's options, of --emit='s stages and of .pix files.
# The options and stages are read from `pixjit --help`, so that they are listed once, in
# the program. Installed as share/bash-completion/completions/pixjit.

_pixjit() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]:-} opt="" pre=""
  # bash splits "--emit=ti" into "--emit" "=" "ti" when "=" breaks words (the default).
  if [[ $cur == = ]]; then
    opt=$prev cur=""
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    opt=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then # "=" breaks no words: the reply keeps the option
    opt=${cur%%=*} cur=${cur#*=}
    pre=${COMP_WORDS[COMP_CWORD]%%=*}=
  fi
  local help
  help=$("${COMP_WORDS[0]}" --help 2>/dev/null) || help=$(command pixjit --help 2>/dev/null)
  case $opt in
    --emit)
      local stages
      stages=$(sed -n 's/^  --emit=STAGE .*: //p' <<<"$help")
      mapfile -t COMPREPLY < <(compgen -P "$pre" -W "$stages" -- "$cur")
      return ;;
    --snapshot | --frames)
      mapfile -t COMPREPLY < <(compgen -P "$pre" -f -- "$cur")
      return ;;
    --*) COMPREPLY=(); return ;; # a number or a text
  esac
  if [[ $cur == -* ]]; then
    local opts
    opts=$(sed -n 's/^  \(-[^ ]*\) .*/\1/p' <<<"$help" | sed 's/=.*/=/')
    mapfile -t COMPREPLY < <(compgen -W "$opts -" -- "$cur")
    # An option that takes a value gets no blank behind its "=".
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -X '!*.pix' -- "$cur"; compgen -d -- "$cur")
}
complete -o filenames -F _pixjit pixjit
