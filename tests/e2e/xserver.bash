# Sourced by the window tests: what lib.bash gives every script, a private virtual X
# server on a free display, and the cleanup that ends the server, the program under test
# ($pix_pid) and the watcher on every way out of the script.
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
xvfb_pid="" pix_pid="" guard_pid=""
cleanup() {
  [ -n "$guard_pid" ] && kill "$guard_pid" 2>/dev/null
  [ -n "$pix_pid" ] && kill "$pix_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# need TOOL...: every tool must be there (tools/ensure-deps.sh installs them); a test
# whose tools are missing fails rather than passing on nothing.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (tools/ensure-deps.sh installs it)"; exit 1; }
  done
}

# build_xtest SOURCE_DIR: the XTEST client that sends the synthetic events, in $work/xtest.
build_xtest() {
  if ! gcc -m32 -O0 -w -o "$work/xtest" "$1/tests/e2e/input/xtest.c" -lXtst -lX11 2>"$work/cc"; then
    echo "FAIL: xtest.c does not compile (tools/ensure-deps.sh installs libxtst-dev:i386):"
    cat "$work/cc"
    exit 1
  fi
}

# start_xvfb WxHxDEPTH: starts the server (it picks a free display itself and writes its
# number to fd 3) and exports DISPLAY; a server that does not come up in 30 s fails the
# test.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  # A script killed outright (ctest does so on a timeout, with SIGKILL, which no trap
  # sees) leaves no X server and no files behind: this watcher cleans up after it.
  ( while kill -0 $$ 2>/dev/null; do sleep 1; done; kill "$xvfb_pid"; rm -rf "$work" ) \
    >/dev/null 2>&1 </dev/null &
  guard_pid=$!
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "FAIL: Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
  fi
  export DISPLAY=:$(head -n 1 "$work/display")
}
