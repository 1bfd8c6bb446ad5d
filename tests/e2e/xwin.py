#!/usr/bin/env python3
"""Top-level X windows for the desktop tests, through libX11 alone (no window
manager runs under Xvfb): find one by title, move it, or write it as a PNG.

  xwin.py find TITLE        -> "ID X Y WIDTH HEIGHT", or nothing
  xwin.py move ID X Y
  xwin.py shot ID OUT.png
  xwin.py key ID COMBO...   focus the window and press each combination ("ctrl+2"), through XTest
  xwin.py drop ID X Y PATH...  drag files (as a file manager does, over XDND) onto the window at X Y
  xwin.py ping ID SECONDS   asks the window's event loop every 200 ms (_NET_WM_PING) for SECONDS and prints
                            each answer time in ms, or "none" for a ping not answered within 5 s
"""
import ctypes
import ctypes.util
import select
import struct
import urllib.parse
import sys
import time
import zlib

x = ctypes.CDLL(ctypes.util.find_library("X11"))
Window = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("rest", ctypes.c_byte * 256)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
x.XMoveWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
root = x.XDefaultRootWindow(d)


def geometry(w):
    a = XWindowAttributes()
    x.XGetWindowAttributes(d, w, ctypes.byref(a))
    ax, ay, child = ctypes.c_int(), ctypes.c_int(), Window()
    x.XTranslateCoordinates(d, w, root, 0, 0, ctypes.byref(ax), ctypes.byref(ay), ctypes.byref(child))
    return ax.value, ay.value, a.width, a.height, a.depth


def find(title):
    r, p, kids, n = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    x.XQueryTree(d, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n))
    # GTK keeps small helper windows under the same title: the largest one is the window.
    best, area = None, 0
    for i in range(n.value):
        name = ctypes.c_char_p()
        if x.XFetchName(d, kids[i], ctypes.byref(name)) and name.value and name.value.decode() == title:
            _, _, w, h, _ = geometry(kids[i])
            if w * h > area:
                best, area = kids[i], w * h
    return best


def png(path, w, h, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", Window), ("requestor", Window), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", Window), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("request", SelectionRequest),
                ("notify", SelectionNotify), ("pad", ctypes.c_long * 24)]


def drop(target, wx, wy, paths):
    """A drag source as a file manager is one: it offers text/uri-list, moves over the
    window, drops, answers the window's requests for the data and waits until it is done."""
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XCreateSimpleWindow.restype = Window
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, Window, ctypes.c_ulong]
    x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    atom = lambda name: x.XInternAtom(d, name.encode(), 0)
    uri_list = atom("text/uri-list")
    data = "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode()
    source = x.XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)
    x.XSetSelectionOwner(d, atom("XdndSelection"), source, 0)
    left, top, _, _, _ = geometry(target)

    def send(kind, *values):
        ev = XEvent()
        ev.client.type = 33  # ClientMessage
        ev.client.window = target
        ev.client.message_type = atom(kind)
        ev.client.format = 32
        ev.client.l[0] = source
        for i, v in enumerate(values):
            ev.client.l[i + 1] = v
        x.XSendEvent(d, target, 0, 0, ctypes.byref(ev))
        x.XFlush(d)

    def wait_for(kind, seconds=10):
        end = time.time() + seconds
        ev = XEvent()
        while time.time() < end:
            if not x.XPending(d):
                select.select([x.XConnectionNumber(d)], [], [], 0.1)
                continue
            x.XNextEvent(d, ctypes.byref(ev))
            if ev.type == 30:  # SelectionRequest: the data, as asked
                r = ev.request
                reply = XEvent()
                reply.notify.type = 31  # SelectionNotify
                reply.notify.requestor, reply.notify.selection = r.requestor, r.selection
                reply.notify.target, reply.notify.time = r.target, r.time
                reply.notify.property = 0
                if r.target == uri_list:
                    x.XChangeProperty(d, r.requestor, r.property, uri_list, 8, 0, data, len(data))
                    reply.notify.property = r.property
                x.XSendEvent(d, r.requestor, 0, 0, ctypes.byref(reply))
                x.XFlush(d)
            elif ev.type == 33 and ev.client.message_type == atom(kind):
                return ev.client
        sys.exit(f"no {kind} from the window")

    send("XdndEnter", 5 << 24, uri_list, 0, 0)
    for step in range(3):
        send("XdndPosition", 0, ((left + wx - 2 + step) << 16) | (top + wy), 0, atom("XdndActionCopy"))
        status = wait_for("XdndStatus")
    if not status.l[1] & 1:
        sys.exit("the window refused the drop")
    send("XdndDrop", 0, 0)
    wait_for("XdndFinished")


cmd = sys.argv[1]
if cmd == "find":
    w = find(sys.argv[2])
    if w:
        print(w, *geometry(w)[:4])
elif cmd == "move":
    x.XMoveWindow(d, int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    x.XSync(d, 0)
elif cmd == "shot":
    w = int(sys.argv[2])
    left, top, width, height, _ = geometry(w)
    screen = geometry(root)
    width, height = min(width, screen[2] - left), min(height, screen[3] - top)
    # Read from the root window: a window with its own (alpha) visual refuses it.
    img = x.XGetImage(d, root, left, top, width, height, 0xFFFFFFFF, 2).contents  # ZPixmap
    if img.bits_per_pixel != 32:
        sys.exit(f"{img.bits_per_pixel} bits per pixel")
    raw = ctypes.string_at(img.data, img.bytes_per_line * height)
    out = bytearray()
    for row in range(height):
        line = raw[row * img.bytes_per_line: row * img.bytes_per_line + width * 4]
        out.append(0)
        px = bytearray(width * 3)
        px[0::3], px[1::3], px[2::3] = line[2::4], line[1::4], line[0::4]
        out += px
    png(sys.argv[3], width, height, bytes(out))
elif cmd == "drop":
    drop(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
elif cmd == "ping":
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", Window), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    import select
    w = int(sys.argv[2])
    protocols = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ping = x.XInternAtom(d, b"_NET_WM_PING", 0)
    # The answer comes back to the root window (SubstructureNotify | SubstructureRedirect).
    x.XSelectInput(d, root, (1 << 19) | (1 << 20))
    fd = x.XConnectionNumber(d)
    end = time.monotonic() + float(sys.argv[3])
    stamp = 1
    while time.monotonic() < end:
        e = XEvent()
        e.xclient.type, e.xclient.window, e.xclient.message_type, e.xclient.format = 33, w, protocols, 32
        e.xclient.l[0], e.xclient.l[1], e.xclient.l[2] = ping, stamp, w
        sent = time.monotonic()
        x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
        x.XSync(d, 0)
        answered = None
        while answered is None and time.monotonic() - sent < 5:
            while x.XPending(d):
                got = XEvent()
                x.XNextEvent(d, ctypes.byref(got))
                if got.type == 33 and got.xclient.l[0] == ping and got.xclient.l[1] == stamp:
                    answered = (time.monotonic() - sent) * 1000
            if answered is None:
                select.select([fd], [], [], 0.05)
        print("none" if answered is None else f"{answered:.1f}", flush=True)
        stamp += 1
        time.sleep(max(0.0, 0.2 - (time.monotonic() - sent)))
elif cmd == "key":
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
    # No window manager gives the window the keyboard: take it (RevertToParent, now).
    x.XSetInputFocus(d, int(sys.argv[2]), 2, 0)
    x.XSync(d, 0)
    time.sleep(0.3)
    modifiers = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}
    for combo in sys.argv[3:]:
        codes = [x.XKeysymToKeycode(d, x.XStringToKeysym(modifiers.get(k, k).encode())) for k in combo.split("+")]
        for code in codes:
            xtst.XTestFakeKeyEvent(d, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(d, code, 0, 0)
        x.XSync(d, 0)
        time.sleep(0.2)
