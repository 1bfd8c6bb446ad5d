#!/usr/bin/env bash
# Runs every test stage, whatever an earlier stage gave, then prints one summary
# and exits non-zero if any stage failed. Usage: scripts/test.sh <build folder>
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
jobs=${JOBS:-$(nproc)}

names=() results=() times=()
stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  if "$@"; then results+=(passed); else results+=(FAILED); fi
  names+=("$name"); times+=($((SECONDS - start)))
}

stage "unit (ctest)" bash -c "cd '$build' && ctest --output-on-failure -j $jobs --timeout 600"
stage "page lint" bash -c "cd '$top/ui' && npm run --silent lint"
stage "page (vitest)" bash -c "cd '$top/ui' && KORVANE_COMMANDS_JSON='$build/commands.json' npm run --silent test"
stage "end to end" bash -c "cd '$top/tests/e2e' && KORVANE_BIN='$build/app/korvane' npm test"
stage "desktop smoke" bash "$top/tests/smoke/desktop_smoke.sh" "$build/app/korvane"

echo
echo "=== summary"
failed=0
for i in "${!names[@]}"; do
  printf '%-16s %-7s %5ss\n' "${names[$i]}" "${results[$i]}" "${times[$i]}"
  [ "${results[$i]}" = passed ] || failed=1
done
exit $failed
