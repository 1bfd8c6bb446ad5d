#!/usr/bin/env bash
# The desktop host under a virtual display: screenshot mode writes a PNG of the
# page (also with agents in the sidebar) and ends with status 0; a target it cannot write ends with status 1 and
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

# The main frame with agents: a dozen fresh session records in five projects.
# Drawn rows fill the sidebar's list with text, where an empty list shows one
# short box: count the pixels there that stand out from its background.
now=$(date +%s%3N)
projects=(acme-api acme-web billing docs-site infra)
states=(waiting working idle working idle starting)
for i in $(seq 0 11); do
  p=${projects[$((i % 5))]}
  id=$(printf 's-%02d-%s' "$i" "$p")
  printf '{"sessionId":"%s","cwd":"/home/dev/%s","project":"%s","name":"agent %d of %s","status":"%s","startedAt":%d,"updatedAt":%d,"branch":"feature/%s-%d","context":{"percent":%d}}' \
    "$id" "$p" "$p" "$i" "$p" "${states[$((i % 6))]}" "$((now - 60000))" "$now" "$p" "$i" "$((i * 13 % 100))" \
    >"$work/claude/korvane/sessions/$id.json"
  mkdir -p "$work/claude/projects/-home-dev-$p"
  : >"$work/claude/projects/-home-dev-$p/$id.jsonl"
done
run_shot "$work/agents.png"
code=$?
if [ "$code" -ne 0 ]; then
  fail "screenshot run with agents exited with $code"; cat "$work/err.txt"
elif ! marks=$(node "$top/tests/smoke/png_marks.mjs" "$work/agents.png" 8 260 300 800); then
  fail "could not read the PNG with agents"
elif [ "$marks" -lt 6000 ]; then
  fail "the sidebar shows no agent rows ($marks marked pixels)"
else
  echo "ok: the main frame shows its agents ($marks marked pixels in the list)"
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

passed=$((3 - failures))
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
