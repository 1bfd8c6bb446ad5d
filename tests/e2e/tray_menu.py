#!/usr/bin/env python3
"""The menu of korvane's tray item, read and clicked over the session bus as a
panel does: the indicator's StatusNotifierItem names its com.canonical.dbusmenu
object, whose layout lists the items.

  tray_menu.py list          -> JSON list of {"id", "label", "enabled", "toggle", "state"}
  tray_menu.py click PREFIX  clicks the first item whose label starts with PREFIX
"""
import json
import sys

import dbus

ITEM = "/org/ayatana/NotificationItem/korvane"
PROPS = "org.freedesktop.DBus.Properties"
MENU = "com.canonical.dbusmenu"


def menu_object(bus):
    # Some connections on the bus never answer a call (our own, and the
    # accessibility bridge's, which no loop reads): ask each briefly.
    own = bus.get_unique_name()
    for name in bus.list_names():
        if not name.startswith(":") or name == own:
            continue
        try:
            item = bus.get_object(name, ITEM, introspect=False)
            path = item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=PROPS, timeout=2)
            return bus.get_object(name, path, introspect=False)
        except dbus.exceptions.DBusException:
            continue
    return None


def items(menu):
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    out = []
    for child in children:
        ident, props, _ = child
        out.append({
            "id": int(ident),
            "label": str(props.get("label", "")),
            "enabled": bool(props.get("enabled", True)),
            "toggle": str(props.get("toggle-type", "")),
            "state": int(props.get("toggle-state", -1)),
            "separator": str(props.get("type", "")) == "separator",
        })
    return out


def main():
    bus = dbus.SessionBus()
    menu = menu_object(bus)
    if sys.argv[1] == "list":
        print(json.dumps(items(menu) if menu else []))
        return 0
    if menu is None:
        print("no tray item", file=sys.stderr)
        return 1
    for item in items(menu):
        if item["label"].startswith(sys.argv[2]):
            menu.Event(item["id"], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
            return 0
    print(f"no item starting with {sys.argv[2]!r}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
