#!/usr/bin/env bash
# The helper's installer into a scratch root, with systemctl replaced by a
# recorder, and a syntax check of the unit. Usage: install_test.sh <korvane-helper>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
helper=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the installer test needs root (it installs root-owned files)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '#!/bin/sh\necho "$*" >> %s/systemctl.log\n' "$tmp" > "$tmp/systemctl"
chmod +x "$tmp/systemctl"
export KORVANE_INSTALL_ROOT=$tmp/root KORVANE_SYSTEMCTL=$tmp/systemctl
program=$tmp/root/usr/local/libexec/korvane/korvane-helper
unit=$tmp/root/etc/systemd/system/korvane-helper.service
run() { "$here/korvane-helper-install" "$@"; }

# Refusals install nothing.
for args in "install relative/korvane-helper" "install $tmp/missing" "install $here/korvane.desktop" "bogus"; do
  # shellcheck disable=SC2086
  if run $args 2>/dev/null; then fail "accepted: $args"; fi
done
[ ! -e "$tmp/root" ] || fail "a refused request left files behind"
[ ! -e "$tmp/systemctl.log" ] || fail "a refused request ran systemctl"

run install "$helper"
cmp -s "$helper" "$program" || fail "program not copied"
[ "$(stat -c '%u %a' "$program")" = "0 755" ] || fail "program owner/mode: $(stat -c '%u %a' "$program")"
[ "$(stat -c '%u %a' "$unit")" = "0 644" ] || fail "unit owner/mode: $(stat -c '%u %a' "$unit")"
grep -qx "ExecStart=${program#"$tmp/root"}" "$unit" || fail "the unit does not start the installed program"
printf 'daemon-reload\nenable korvane-helper.service\nrestart korvane-helper.service\n' > "$tmp/want"
diff -u "$tmp/want" "$tmp/systemctl.log" || fail "install: systemctl calls"

rm "$tmp/systemctl.log"
run uninstall
{ [ ! -e "$program" ] && [ ! -e "$unit" ]; } || fail "uninstall left files"
printf 'disable --now korvane-helper.service\ndaemon-reload\n' > "$tmp/want"
diff -u "$tmp/want" "$tmp/systemctl.log" || fail "uninstall: systemctl calls"

if command -v systemd-analyze >/dev/null; then
  sed "s|^ExecStart=.*|ExecStart=$helper|" "$here/korvane-helper.service" > "$tmp/korvane-helper.service"
  systemd-analyze verify "$tmp/korvane-helper.service" || fail "systemd-analyze rejects the unit"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$here/korvane.desktop" || fail "invalid .desktop file"
fi
echo "installer test passed"
