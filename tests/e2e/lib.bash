# lib.bash - sourced first by the end-to-end scripts: a work folder removed on every way
# out, the counts of passed and failed checks, check, and finish, the last line, which
# fails closed: a script that checked nothing fails like one whose check failed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0 fail=0
check() { # name condition-status message...
  if [ "$2" = 0 ]; then pass=$((pass + 1)); else echo "FAIL $1: ${*:3}"; fail=$((fail + 1)); fi
}
finish() {
  echo "$pass passed, $fail failed"
  [ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
}
