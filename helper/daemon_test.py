#!/usr/bin/env python3
"""korvane-helper against a logind mock on a private system bus.

Usage: daemon_test.py <path to korvane-helper>. Exits 77 (skipped) when
python3-dbusmock or dbus-daemon is missing.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    import dbus
    import dbusmock
except ImportError:
    print("skipped: python3-dbusmock is not installed (apt-get install python3-dbusmock)")
    sys.exit(77)
if shutil.which("dbus-daemon") is None:
    print("skipped: dbus-daemon is not installed (apt-get install dbus)")
    sys.exit(77)

HELPER = os.path.abspath(sys.argv.pop(1))
AS_ROOT = os.geteuid() == 0
# The console user: a made-up account when we can act as other users, else us.
CONSOLE_UID = 4242 if AS_ROOT else os.getuid()
STRANGER_UID = 65534 if AS_ROOT else os.getuid() + 1
LID = "sleep:handle-lid-switch"

# Opens and drops connections as fast as it can for the given seconds.
FLOODER = r"""
import socket, sys, time
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(sys.argv[1])
    except OSError:
        pass
    s.close()
"""

# Renews the lease `count` times as the application does: a socket with 3 s to
# send and to receive, which connects blocking or (argument "nonblocking") fails
# at once when the listen queue is full; prints how many renewals failed.
RENEWER = r"""
import json, socket, struct, sys
failed = 0
for _ in range(int(sys.argv[2])):
    try:
        with socket.socket(socket.AF_UNIX) as s:
            limit = struct.pack("ll", 60, 0)  # only against a hang: a starved renewal fails by EAGAIN or never
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, limit)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, limit)
            s.setblocking(sys.argv[3] == "blocking")
            s.connect(sys.argv[1])
            s.setblocking(True)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, limit)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, limit)
            s.sendall(b'{"op":"hold","ttl":90}\n')
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            if not json.loads(data)["held"]:
                failed += 1
    except (OSError, ValueError) as e:
        failed += 1
        sys.stderr.write(repr(e) + "\n")
print(failed)
"""

CLIENT = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.settimeout(10)
data = b""
while True:
    chunk = s.recv(8192)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
"""


# Waits for what must happen; the limit only ends a run that would never finish.
HANG = 180.0


def wait_until(predicate, timeout=HANG, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class Daemon:
    def __init__(self, folder, marker=None):
        self.folder = folder
        self.socket = os.path.join(folder, "helper.sock")
        self.user_sockets = os.path.join(folder, "users")
        self.marker = marker or os.path.join(folder, "state", "sleep-held")
        self.power = os.path.join(folder, "power_supply")
        self.log = os.path.join(folder, "helper.log")
        self.proc = None

    def set_power(self, on_ac, percent):
        for name, files in (("AC", {"type": "Mains", "online": "1" if on_ac else "0"}),
                            ("BAT0", {"type": "Battery", "capacity": str(percent),
                                      "status": "Charging" if on_ac else "Discharging"})):
            os.makedirs(os.path.join(self.power, name), exist_ok=True)
            for file, text in files.items():
                with open(os.path.join(self.power, name, file), "w") as f:
                    f.write(text + "\n")

    def start(self, bus=None):
        if not os.path.isdir(self.power):
            self.set_power(True, 100)
        env = dict(os.environ)
        if bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = bus
        self.proc = subprocess.Popen(
            [HELPER, f"--socket={self.socket}", f"--marker={self.marker}",
             f"--power-supply={self.power}", f"--user-sockets={self.user_sockets}"],
            stderr=open(self.log, "a"), env=env)
        wait_until(lambda: self.listening() or self.proc.poll() is not None, what="the socket")
        assert self.proc.poll() is None, self.log_text()
        return self

    def listening(self):
        with socket.socket(socket.AF_UNIX) as s:
            try:
                s.connect(self.socket)
            except OSError:
                return False
            s.sendall(b"\n")  # an empty line: answered "unknown op", state untouched
            s.recv(100)
            return True

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(10)

    def own_socket(self, uid):
        """The socket the daemon keeps for the console user `uid`."""
        return os.path.join(self.user_sockets, str(uid), "helper.sock")

    def log_text(self):
        with open(self.log) as f:
            return f.read()

    def exchange(self, data, shut_write=False):
        """Sends raw bytes; returns the raw reply (b"" when none came)."""
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(10)
            s.connect(self.socket)
            out = b""
            try:
                s.sendall(data)
                if shut_write:
                    s.shutdown(socket.SHUT_WR)
                while chunk := s.recv(8192):
                    out += chunk
            except (BrokenPipeError, ConnectionResetError):
                pass  # the daemon closed without reading everything we sent
            return out

    def ask(self, **request):
        return json.loads(self.exchange(json.dumps(request).encode() + b"\n"))

    def ask_as(self, uid):
        """Connects as another user and writes nothing; returns the reply text."""
        return subprocess.run([sys.executable, "-c", CLIENT, self.socket], user=uid,
                              capture_output=True, text=True, timeout=20, check=True).stdout


class HelperDaemonTest(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        cls.dbus_con = cls.get_dbus(system_bus=True)
        cls.p_mock, cls.obj_logind = cls.spawn_server_template(
            "logind", {}, stdout=subprocess.DEVNULL)
        mock = dbus.Interface(cls.obj_logind, dbusmock.MOCK_IFACE)
        mock.AddSession("c1", "seat0", dbus.UInt32(CONSOLE_UID), "console", True)
        mock.AddSession("c2", "seat1", dbus.UInt32(STRANGER_UID), "other", True)
        cls.manager = dbus.Interface(cls.obj_logind, "org.freedesktop.login1.Manager")
        cls.seat0 = cls.dbus_con.get_object("org.freedesktop.login1",
                                            "/org/freedesktop/login1/seat/seat0")

    @classmethod
    def tearDownClass(cls):
        cls.p_mock.terminate()
        cls.p_mock.wait()
        super().tearDownClass()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korvane-helper-")
        os.chmod(self.tmp, 0o755)
        self.daemons = []
        self.set_console("c1")

    def tearDown(self):
        for d in self.daemons:
            d.stop()
        wait_until(lambda: not self.inhibitors(), what="inhibitors to go")
        shutil.rmtree(self.tmp)

    def daemon(self, marker=None):
        d = Daemon(self.tmp, marker)
        self.daemons.append(d)
        return d

    def set_console(self, session):
        self.seat0.Set(
            "org.freedesktop.login1.Seat", "ActiveSession",
            dbus.Struct((session, dbus.ObjectPath(f"/org/freedesktop/login1/session/{session}"))),
            dbus_interface=dbus.PROPERTIES_IFACE)

    def inhibitors(self):
        return [(str(i[0]), str(i[3])) for i in self.manager.ListInhibitors()]

    def test_hold_renew_release(self):
        d = self.daemon().start()
        reply = d.ask(op="hold")
        self.assertEqual(reply, {"batteryFloor": 20, "ended": None, "held": True,
                                 "leaseSeconds": 120, "ok": True, "sleepDisabled": True,
                                 "version": 1})
        self.assertEqual(self.inhibitors(), [(LID, "block")])
        self.assertTrue(os.path.exists(d.marker))

        # A renewal moves the deadline and floor and takes no second inhibitor.
        reply = d.ask(op="hold", ttl=30, batteryFloor=50)
        self.assertEqual((reply["held"], reply["leaseSeconds"], reply["batteryFloor"]),
                         (True, 30, 50))
        self.assertEqual(self.inhibitors(), [(LID, "block")])
        self.assertEqual(d.log_text().count("disablesleep 1 → ok"), 1)

        reply = d.ask(op="release")
        self.assertEqual((reply["held"], reply["leaseSeconds"], reply["ended"]), (False, 0, None))
        wait_until(lambda: not self.inhibitors(), what="the inhibitor to go")
        self.assertFalse(os.path.exists(d.marker))
        self.assertFalse(d.ask(op="status")["sleepDisabled"])

    def test_lease_expires(self):
        d = self.daemon().start()
        self.assertEqual(d.ask(op="hold", ttl=1)["leaseSeconds"], 15)
        wait_until(lambda: d.ask(op="status")["ended"] == "expired", what="the lease to expire")
        reply = d.ask(op="status")
        self.assertEqual((reply["held"], reply["leaseSeconds"]), (False, 0))
        wait_until(lambda: not self.inhibitors(), what="the inhibitor to go")
        self.assertFalse(os.path.exists(d.marker))
        self.assertIn("lease ended: expired", d.log_text())

    def test_battery_floor(self):
        # (on external power, charge, floor, lease ends)
        for on_ac, percent, floor, ends in ((False, 19, 20, True), (False, 20, 20, False),
                                            (True, 5, 20, False)):
            with self.subTest(on_ac=on_ac, percent=percent, floor=floor):
                d = self.daemon()
                d.set_power(on_ac, percent)
                d.start()
                self.assertTrue(d.ask(op="hold", batteryFloor=floor)["held"])
                if ends:
                    wait_until(lambda: d.ask(op="status")["ended"] == "battery", what="the battery to end the lease")
                    wait_until(lambda: not self.inhibitors(), what="the inhibitor to go")
                else:
                    time.sleep(1.5)  # the first battery reading is due at once
                    self.assertEqual(d.ask(op="status")["ended"], None)
                    self.assertEqual(self.inhibitors(), [(LID, "block")])
                d.stop()
                wait_until(lambda: not self.inhibitors(), what="the inhibitor to go")

    def test_only_root_and_the_console_user_are_served(self):
        d = self.daemon().start()
        refused = '{"error":"not allowed","ok":false}\n'
        if AS_ROOT:
            self.assertEqual(d.ask_as(STRANGER_UID), refused)
            self.assertEqual(d.ask_as(CONSOLE_UID), "")  # allowed: waits for its request
            self.assertTrue(d.ask(op="hold")["held"])
        else:
            self.assertTrue(d.ask(op="hold")["held"])
            self.set_console("c2")
            # The console user is asked again within a few seconds.
            wait_until(lambda: d.exchange(b'{"op":"status"}\n').decode() == refused, what="the refusal")
            self.set_console("c1")
            wait_until(lambda: d.exchange(b'{"op":"status"}\n').decode() != refused, what="the console user again")
        self.assertEqual(self.inhibitors(), [(LID, "block")])

    def test_a_stranger_flooding_the_socket_cannot_starve_renewals(self):
        if not AS_ROOT:
            self.skipTest("needs root to act as two other users")
        d = self.daemon().start()
        own = d.own_socket(CONSOLE_UID)
        wait_until(lambda: os.path.exists(own), what="the console user's own socket")
        folder = os.stat(os.path.dirname(own))
        self.assertEqual((folder.st_uid, folder.st_mode & 0o777), (CONSOLE_UID, 0o700))
        # Another user cannot even reach it.
        refused = subprocess.run([sys.executable, "-c", CLIENT, own], user=STRANGER_UID,
                                 capture_output=True, text=True, timeout=20)
        self.assertIn("PermissionError", refused.stderr)
        flooders = [subprocess.Popen([sys.executable, "-c", FLOODER, d.socket, "20"], user=STRANGER_UID)
                    for _ in range(8)]
        try:
            time.sleep(1)  # the flood is on
            for connect in ("blocking", "nonblocking"):
                with self.subTest(connect=connect):
                    renewals = subprocess.run([sys.executable, "-c", RENEWER, own, "36", connect],
                                              user=CONSOLE_UID, capture_output=True, text=True, timeout=300,
                                              check=True)
                    self.assertEqual(renewals.stdout.strip(), "0", renewals.stderr)
        finally:
            for f in flooders:
                f.kill()
                f.wait()
        self.assertEqual(self.inhibitors(), [(LID, "block")])
        # Another user at the console: the socket follows, the old one goes.
        self.set_console("c2")
        wait_until(lambda: os.path.exists(d.own_socket(STRANGER_UID)) and not os.path.exists(own), 10,
                   "the socket to follow the console")

    def test_sigterm_releases(self):
        d = self.daemon().start()
        d.ask(op="hold")
        d.proc.send_signal(signal.SIGTERM)
        self.assertEqual(d.proc.wait(10), 0)
        wait_until(lambda: not self.inhibitors(), what="the inhibitor to go")
        self.assertFalse(os.path.exists(d.marker))
        self.assertFalse(os.path.exists(d.socket))
        log = d.log_text()
        self.assertLess(log.index("disablesleep 0 → ok"), log.index("stopped"))

    def test_exit_then_restart_holds_for_the_grace_period(self):
        d = self.daemon().start()
        d.ask(op="hold", ttl=60)
        reply = d.ask(op="exit")
        self.assertEqual((reply["ok"], reply["held"], reply["version"]), (True, True, 1))
        self.assertEqual(d.proc.wait(10), 0)
        with self.assertRaises(OSError):
            d.exchange(b'{"op":"status"}\n')
        # Sleep is not left blocked while no daemon watches a lease.
        wait_until(lambda: not self.inhibitors(), what="the inhibitor to go")
        self.assertTrue(os.path.exists(d.marker))

        d.start()
        reply = d.ask(op="status")
        self.assertTrue(reply["held"])
        self.assertIn(reply["leaseSeconds"], range(110, 121))
        self.assertEqual(self.inhibitors(), [(LID, "block")])
        self.assertIn("grace period", d.log_text())
        # A hold in the grace period continues the lease without a new inhibitor.
        self.assertEqual(d.ask(op="hold", ttl=30)["leaseSeconds"], 30)
        self.assertEqual(self.inhibitors(), [(LID, "block")])

    def test_without_logind_no_lease_is_claimed(self):
        d = self.daemon()
        os.makedirs(os.path.dirname(d.marker))
        open(d.marker, "w").close()
        d.start(bus="unix:path=" + os.path.join(self.tmp, "no-bus"))
        self.assertFalse(d.ask(op="status")["held"])
        self.assertFalse(os.path.exists(d.marker))
        reply = d.ask(op="hold")
        self.assertEqual((reply["held"], reply["leaseSeconds"], reply["sleepDisabled"]),
                         (False, 0, False))
        self.assertFalse(d.ask(op="hold")["held"])
        self.assertEqual(d.log_text().count("disablesleep 1 → FAILED"), 3)

    def test_bad_and_oversized_requests_leave_it_serving(self):
        d = self.daemon().start()
        d.ask(op="hold", ttl=600)
        unknown = b'{"error":"unknown op","ok":false}\n'
        cases = [
            (b"\n", unknown),
            (b"garbage\n", unknown),
            (b'{"op":"HOLD"}\n', unknown),
            (b'{"op":1}\n', unknown),
            (b'{"op":"hold"} {"op":"hold"}\n', unknown),
            (b'{"op":"st\xffatus"}\n', b""),      # not UTF-8
            (b"\xc3\n", b""),
            (b"x" * 5000 + b"\n", b""),           # over the line limit
            (b"{" * 70000, b""),
            (b'{"op":"release"' + b" " * 4096 + b"}\n", b""),
        ]
        for i in range(1000):
            data, expected = cases[i % len(cases)]
            self.assertEqual(d.exchange(data, shut_write=True), expected, data[:40])
        # A request of exactly 4096 bytes, and one without its line feed, are served.
        padded = b" " * 4080 + b'{"op":"status"}\n'
        self.assertEqual(len(padded), 4096)
        self.assertTrue(json.loads(d.exchange(padded))["held"])
        self.assertEqual(d.exchange(b" " + padded), b"")
        self.assertTrue(json.loads(d.exchange(b'{"op":"status"}', shut_write=True))["held"])
        self.assertEqual(self.inhibitors(), [(LID, "block")])
        self.assertEqual(d.proc.poll(), None)

    def test_a_trickling_client_is_cut_off(self):
        d = self.daemon().start()
        d.ask(op="hold")
        closed = threading.Event()
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(d.socket)
            # One byte a second would renew a per-read time-out for 60 s.
            for byte in b'{"op":"status"' + b" " * 46:
                try:
                    s.send(bytes([byte]))
                except OSError:
                    closed.set()
                    break
                time.sleep(1)
        self.assertTrue(closed.is_set(), "the daemon kept serving one slow client")
        self.assertTrue(d.ask(op="status")["held"])


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout, verbosity=2))
