#!/usr/bin/env bash
# Transcript reading beside its anchors, in one run on this machine:
#   bench/transcript_read.sh [TRANSCRIPT] [BUILD]
# Without a transcript one of 210 MB is generated (bench/make_transcript.py).
# Anchors: ccusage's daily report, python3 parsing every line, and `wc -l`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-}"
build="${2:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$file" ]; then
  file="$work/session.jsonl"
  echo "generating a 210 MB transcript..."
  python3 "$root/bench/make_transcript.py" "$file" 210
fi
size_mb=$(( $(stat -c %s "$file") / 1000000 ))
echo "transcript: $file ($size_mb MB, $(wc -l < "$file") lines)"

# Wall seconds and peak resident MiB of a command, best of three runs.
measure() {
  local best="" rss=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" > /dev/null 2>&1 || true
    read -r secs kib < "$work/t"
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; rss=$((kib / 1024)); fi
  done
  echo "$best $rss"
}

mkdir -p "$work/claude/projects/-home-dana-work-atlas"
ln "$(realpath "$file")" "$work/claude/projects/-home-dana-work-atlas/7f3c2a10-5b7e-4c1d-9a2f-0e8d6c4b2a91.jsonl" 2>/dev/null || cp "$file" "$work/claude/projects/-home-dana-work-atlas/7f3c2a10-5b7e-4c1d-9a2f-0e8d6c4b2a91.jsonl"
ccusage="$root/tools/ccusage/node_modules/.bin/ccusage"

printf '%-34s %10s %10s\n' "reader" "seconds" "peak MiB"
row() { printf '%-34s %10s %10s\n' "$1" $2; }
row "korvane transcript reader" "$(measure "$build/bench/transcript_read" "$file")"
if [ -x "$ccusage" ]; then
  row "ccusage daily (anchor)" "$(CLAUDE_CONFIG_DIR="$work/claude" measure "$ccusage" daily --json --offline)"
fi
row "python3 json.loads per line" "$(measure python3 -c 'import json,sys
for l in open(sys.argv[1], "rb"): json.loads(l)' "$file")"
row "wc -l" "$(measure wc -l "$file")"

echo
echo "ten opens and closes of the same transcript (resident memory after each close):"
"$build/bench/transcript_read" "$file" 10
