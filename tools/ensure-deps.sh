#!/usr/bin/env bash
# Installs what building and testing pixjit needs on Debian, once: a 32-bit C++
# toolchain, GoogleTest sources, 32-bit X11, XTEST (synthetic input for the tests) and
# libpng, Xvfb with xwd and xwininfo,
# objdump, clang's 32-bit sanitizer and fuzzer runtimes, clang-format for the layout
# check, python3 for the random program generator of the tests, man and groff for the
# manual page's check, Vim for the syntax file's, and Node.js with npm for the TextMate
# grammar's (its npm packages come from tools/npm-deps.sh).
# Usage: tools/ensure-deps.sh [extra packages]
set -euo pipefail

packages=(cmake g++-multilib googletest binutils libx11-dev:i386 libpng-dev:i386 libxtst-dev:i386
          xvfb x11-apps x11-utils clang clang-format libclang-rt-14-dev python3 man-db groff-base
          vim "$@")
# Node.js may come from elsewhere than Debian, with its own npm: only a missing one is
# installed.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
