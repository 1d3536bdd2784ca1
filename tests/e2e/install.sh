#!/usr/bin/env bash
# The installed tree and the Debian package: `cmake --install` into a fresh prefix (the
# executable, the manual page, bash completion, the examples, the editor files), the
# page read by man and groff with every warning on, then `cpack -G DEB`, the package
# unpacked with dpkg -x and an example run headless from there, and its declared
# dependencies read back with dpkg-deb -f.
# Usage: install.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
build=$(dirname "$pixjit")
. "$(dirname "$0")/lib.bash"
unset DISPLAY

ok() { pass=$((pass + 1)); }
bad() { echo "FAIL: $*"; fail=$((fail + 1)); }
for tool in cmake cpack dpkg dpkg-deb man groff objdump od; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (tools/ensure-deps.sh installs it)"; exit 1; }
done

# runs_example BIN EXAMPLES: a picture drawn without a display, a PNG by its first bytes.
runs_example() {
  rm -f "$work/shot.png"
  if "$1" --snapshot="$work/shot.png" "$2/gradient.pix" >"$work/out" 2>"$work/err" &&
    grep -q '^time=' "$work/out" && [ "$(head -c 4 "$work/shot.png" | od -An -c | tr -d ' ')" = '211PNG' ]; then
    ok
  else
    bad "$1 did not draw $2/gradient.pix: $(cat "$work/err")"
  fi
}

# check_page PAGE: man and groff read it without a warning, and it names every option of
# --help and every built-in of the runtime's tables.
check_page() {
  local page=$1 warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] && ok || bad "man --warnings on $page: $warnings"
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [ -z "$warnings" ] && ok || bad "groff -ww on $page: $warnings"
  MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/\x08.//g' >"$work/page.txt"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT EXAMPLES BUILT-INS; do
    grep -qx "$section" "$work/page.txt" && ok || bad "the page has no section $section"
  done
  for opt in $("$pixjit" --help | sed -n 's/^  \(-[^ ]*\) .*/\1/p' | sed 's/=.*//'); do
    grep -qE -- "(^|[ ,])$opt([ =,]|$)" "$work/page.txt" && ok || bad "the page lacks $opt"
  done
  for b in $(sed -n 's/.*{"\([a-zA-Z0-9]*\)", "[ifv]*", bi.*/\1/p' "$src"/runtime/*builtins.cpp |
    tr ' ' '\n'); do
    grep -qE "(^| )$b(\(|,| |$)" "$work/page.txt" && ok || bad "the page lacks the built-in $b"
  done
  # The option groups of --help are the page's subsections.
  "$pixjit" --help | sed -n 's/^\([A-Z].*\):$/\1/p' >"$work/groups"
  [ -s "$work/groups" ] || bad "--help has no groups"
  while read -r group; do
    grep -qx "   $group" "$work/page.txt" && ok || bad "the page has no subsection '$group'"
  done <"$work/groups"
}

# ---- cmake --install into a fresh prefix
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || bad "cmake --install failed"
for f in bin/pixjit share/man/man1/pixjit.1 share/bash-completion/completions/pixjit \
  share/pixjit/editors/vim/syntax/pix.vim share/pixjit/editors/vim/ftdetect/pix.vim \
  share/pixjit/editors/textmate/pix.tmLanguage.json; do
  [ -s "$prefix/$f" ] && ok || bad "the install has no $f"
done
[ -x "$prefix/bin/pixjit" ] && ok || bad "bin/pixjit is not executable"
for e in "$src"/examples/*.pix; do
  cmp -s "$e" "$prefix/share/pixjit/examples/$(basename "$e")" && ok || bad "example $(basename "$e") not installed"
done
runs_example "$prefix/bin/pixjit" "$prefix/share/pixjit/examples"
check_page "$prefix/share/man/man1/pixjit.1"
grep -q "pixjit $("$pixjit" --version | head -n 1 | cut -d' ' -f2)" "$prefix/share/man/man1/pixjit.1" && ok ||
  bad "the page does not carry the version of --version"

# Bash completion of options and of --emit='s stages, from the installed file, with "="
# a word break (bash's default: "--emit" "=" "l") and without.
got=$(PATH="$prefix/bin:$PATH" bash -c '
  source "$1/share/bash-completion/completions/pixjit"
  COMP_WORDS=(pixjit --emit = l); COMP_CWORD=3; _pixjit; echo "${COMPREPLY[*]}"
  COMP_WORDS=(pixjit --emit=t); COMP_CWORD=1; _pixjit; echo "${COMPREPLY[*]}"
  COMP_WORDS=(pixjit --ch); COMP_CWORD=1; _pixjit; echo "${COMPREPLY[*]}"
  COMP_WORDS=(pixjit --s); COMP_CWORD=1; _pixjit; echo "${COMPREPLY[*]}"' _ "$prefix")
want='lower list
--emit=tir
--check
--seed= --scale= --snapshot='
[ "$got" = "$want" ] && ok || bad "completion gave: $got"

# ---- the Debian package
pkg=$work/pkg
if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$pkg" >"$work/cpack.log" 2>&1; then ok; else
  bad "cpack -G DEB failed"; cat "$work/cpack.log"
fi
deb=$(ls "$pkg"/*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  bad "no .deb was made"
else
  root=$work/root
  dpkg -x "$deb" "$root" || bad "dpkg -x failed"
  runs_example "$root/usr/bin/pixjit" "$root/usr/share/pixjit/examples"
  check_page "$root/usr/share/man/man1/pixjit.1"
  depends=$(dpkg-deb -f "$deb" Depends)
  for dep in libc6 libx11-6 libpng16-16; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] && ok || bad "Depends lacks $dep: $depends"
  done
  [ "$(dpkg-deb -f "$deb" Architecture)" = i386 ] && ok || bad "the package is not i386"
  version=$("$pixjit" --version | head -n 1 | cut -d' ' -f2)
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && ok || bad "the package's version is not $version"
  # The C library it asks for is at least as new as every symbol version pixjit binds.
  need=$(objdump -T "$root/usr/bin/pixjit" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
  have=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
  [ -n "$need" ] && [ -n "$have" ] && [ "$(printf '%s\n%s\n' "$need" "$have" | sort -V | tail -n 1)" = "$have" ] &&
    ok || bad "pixjit binds GLIBC_$need, the package asks for libc6 >= '$have'"
fi

finish
