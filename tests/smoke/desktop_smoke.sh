#!/usr/bin/env bash
# The desktop host under a virtual display: screenshot mode writes a PNG of the
# page and ends with status 0; a target it cannot write ends with status 1 and
# one "shot: …" line.
#   tests/smoke/desktop_smoke.sh [path/to/korvane]
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-${KORVANE_BIN:-$top/build/app/korvane}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp -r "$top/tests/fixtures/claude-home" "$work/claude"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A clean environment: a fresh home and Claude folder, preview mode (no state
# files, no tray), the given shot target.
run_shot() {
  env -i PATH=/usr/bin:/bin HOME="$work/home" CLAUDE_CONFIG_DIR="$work/claude" \
    XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" \
    SHELL=/bin/sh KORVANE_PREVIEW= KORVANE_SHOT="$1" KORVANE_SHOT_DELAY="${2:-5}" \
    timeout 120 xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$bin" \
    >"$work/out.txt" 2>"$work/err.txt"
}

run_shot "$work/shot.png"
code=$?
if [ "$code" -ne 0 ]; then
  fail "screenshot run exited with $code"; cat "$work/err.txt"
elif [ "$(head -c 8 "$work/shot.png" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
  fail "no PNG written"
elif [ "$(stat -c %s "$work/shot.png")" -lt 8000 ]; then
  fail "the PNG shows no page (a blank window compresses below 8000 bytes)"
else
  echo "ok: screenshot written ($(stat -c %s "$work/shot.png") bytes)"
fi

bad="$work/no-such-folder/shot.png"
run_shot "$bad" 1
code=$?
if [ "$code" -ne 1 ]; then
  fail "a bad target exited with $code, not 1"
elif ! grep -qxF "shot: $bad: No such file or directory (os error 2)" "$work/err.txt"; then
  fail "no shot line for the bad target"; cat "$work/err.txt"
else
  echo "ok: a bad target ends with status 1 and its shot line"
fi

passed=$((2 - failures))
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
