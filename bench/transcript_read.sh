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

mkdir -p "$work/claude/projects/-home-dana-work-atlas"
ln "$(realpath "$file")" "$work/claude/projects/-home-dana-work-atlas/7f3c2a10-5b7e-4c1d-9a2f-0e8d6c4b2a91.jsonl" 2>/dev/null || cp "$file" "$work/claude/projects/-home-dana-work-atlas/7f3c2a10-5b7e-4c1d-9a2f-0e8d6c4b2a91.jsonl"
ccusage="$root/tools/ccusage/node_modules/.bin/ccusage"

cat > "$work/parse.py" <<'PY'
import json, sys
for line in open(sys.argv[1], "rb"):
    json.loads(line)
PY
# The readers, in the order of the table; the first is ours.
names=() commands=()
reader() { names+=("$1"); commands+=("$2"); }
run_korvane() { "$build/bench/transcript_read" "$file"; }
run_ccusage() { CLAUDE_CONFIG_DIR="$work/claude" "$ccusage" daily --json --offline; }
run_python() { python3 "$work/parse.py" "$file"; }
run_wc() { wc -l "$file"; }
reader "korvane transcript reader" run_korvane
[ -x "$ccusage" ] && reader "ccusage daily (anchor, target 4x)" run_ccusage
reader "python3 json.loads (target 6x)" run_python
reader "wc -l" run_wc
export -f run_korvane run_ccusage run_python run_wc
export build file work ccusage

# Three rounds, each command once a round and in turn, so a change of the
# machine's load falls on all of them; each keeps its best wall time and the
# peak resident memory of that run.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
best=() rss=()
for _ in 1 2 3; do
  for i in "${!commands[@]}"; do
    /usr/bin/time -f "%e %M" -o "$work/t" bash -c "${commands[$i]}" > /dev/null 2>&1 || true
    read -r secs kib < "$work/t"
    if [ -z "${best[$i]:-}" ] || awk "BEGIN{exit !($secs < ${best[$i]})}"; then best[$i]=$secs; rss[$i]=$((kib / 1024)); fi
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %10s %10s %16s\n' "reader" "seconds" "peak MiB" "korvane faster"
for i in "${!commands[@]}"; do
  ratio=$([ "$i" -gt 0 ] && awk "BEGIN{printf \"%.1fx\", ${best[$i]} / ${best[0]}}" || echo "-")
  printf '%-34s %10s %10s %16s\n' "${names[$i]}" "${best[$i]}" "${rss[$i]}" "$ratio"
done

echo
echo "ten opens and closes of the same transcript (resident memory after each close):"
"$build/bench/transcript_read" "$file" 10
