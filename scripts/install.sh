#!/usr/bin/env bash
# Installs what building and testing Korvane needs on Debian 12: the Debian
# packages of scripts/debian-packages.txt and the page's npm dependencies.
# Idempotent: a package already present is not fetched again, and `npm ci`
# runs only when the lock file changed since the last install.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

mapfile -t wanted < <(grep -vE '^\s*(#|$)' scripts/debian-packages.txt)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install: Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm projects, each locked by its package-lock.json: the page, the ccusage
# that cost reports run (pinned; never downloaded at run time), and the Claude
# Code and Codex command lines the end-to-end tests drive.
npm_install() {
  local dir=$1 stamp=$1/node_modules/.korvane-lock
  [ -f "$dir/package-lock.json" ] || return 0
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "install: npm ci ($dir)"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_install ui
npm_install tools/ccusage
npm_install tools/claude-code
npm_install tools/codex
npm_install tests/e2e
# ccusage's launcher marks its native binary executable on first run; do it here
# so the install folder need not be writable at run time.
find tools/ccusage/node_modules/@ccusage -path '*/bin/*' -type f -exec chmod +x {} + 2>/dev/null || true
