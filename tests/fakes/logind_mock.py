#!/usr/bin/env python3
"""Runs a command with a logind mock on a private system bus.

Usage: logind_mock.py [--systemd] <program> [args...]. The mock's seat0 has an
active session of the calling user, so the keep-awake helper serves that user;
the command gets the bus in DBUS_SYSTEM_BUS_ADDRESS. With --systemd the bus also
has dbusmock's systemd manager, whose units are added through its mock
interface (AddMockUnit). Exits with the command's status, or 77 (skipped) when
python3-dbusmock or dbus-daemon is missing.
"""
import os
import shutil
import subprocess
import sys

try:
    import dbus
    import dbusmock
except ImportError:
    print("skipped: python3-dbusmock is not installed (apt-get install python3-dbusmock)")
    sys.exit(77)
if shutil.which("dbus-daemon") is None:
    print("skipped: dbus-daemon is not installed (apt-get install dbus)")
    sys.exit(77)


class Bus(dbusmock.DBusTestCase):
    pass


def main():
    args = sys.argv[1:]
    systemd = args[:1] == ["--systemd"]
    if systemd:
        args = args[1:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    Bus.start_system_bus()
    mocks = []
    try:
        mock_proc, logind = Bus.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL)
        mocks.append(mock_proc)
        mock = dbus.Interface(logind, dbusmock.MOCK_IFACE)
        mock.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "console", True)
        if systemd:
            mocks.append(Bus.spawn_server_template("systemd", {}, stdout=subprocess.DEVNULL)[0])
        return subprocess.run(args, env=os.environ, check=False).returncode
    finally:
        for proc in mocks:
            proc.terminate()
            proc.wait()
        Bus.tearDownClass()


if __name__ == "__main__":
    sys.exit(main())
