#!/usr/bin/python3
# Watches which managed windows are on screen: those in the window manager's
# list (_NET_CLIENT_LIST on the root window) that the X server has mapped and
# viewable. The list alone can lag the server, naming a destroyed window
# beside a new one, so each listed window's own map and unmap are followed
# too. Prints "ready" once watching, then, on each change, one line with the
# windows on screen, in the list's order, as JSON: [[id, role, pid], ...],
# role being the window's WM_WINDOW_ROLE and pid its _NET_WM_PID, or null.
import ctypes
import json

from xlib import event_type, new_event, open_display, x


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
x.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]

# A window gone between the list and a read of it has no role, pid or map.
dpy, root = open_display()
CLIENT_LIST = x.XInternAtom(dpy, b"_NET_CLIENT_LIST", 0)
ROLE = x.XInternAtom(dpy, b"WM_WINDOW_ROLE", 0)
PID = x.XInternAtom(dpy, b"_NET_WM_PID", 0)
ANY_TYPE = 0
PROPERTY_CHANGE_MASK = 1 << 22
PROPERTY_NOTIFY = 28
STRUCTURE_NOTIFY_MASK = 1 << 17
UNMAP_NOTIFY, MAP_NOTIFY, DESTROY_NOTIFY = 18, 19, 17
IS_VIEWABLE = 2


def prop(window, atom):
    """A property: a list of numbers (format 32), bytes (format 8), or None."""
    kind, fmt, n, left, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(dpy, window, atom, 0, 1 << 16, 0, ANY_TYPE, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(n), ctypes.byref(left), ctypes.byref(data)) != 0 or not data.value:
        return None
    try:
        if fmt.value == 32:
            return list((ctypes.c_ulong * n.value).from_address(data.value))
        if fmt.value == 8:
            return ctypes.string_at(data.value, n.value)
        return None
    finally:
        x.XFree(data)


names = {}
followed = set()


def name(window):
    """[id, role, pid] of a window, read once."""
    if window not in names:
        raw = prop(window, ROLE)
        pid = prop(window, PID)
        names[window] = [window, raw.decode("utf-8", "replace") if isinstance(raw, bytes) else None,
                         pid[0] if isinstance(pid, list) and pid else None]
    return names[window]


def viewable(window):
    a = Attributes()
    return x.XGetWindowAttributes(dpy, window, ctypes.byref(a)) != 0 and a.map_state == IS_VIEWABLE


last = None


def report():
    global last
    listed = prop(root, CLIENT_LIST) or []
    for w in listed:
        if w not in followed:
            followed.add(w)
            x.XSelectInput(dpy, w, STRUCTURE_NOTIFY_MASK)
    x.XSync(dpy, 0)
    now = [name(w) for w in listed if viewable(w)]
    if now != last:
        last = now
        print(json.dumps(now), flush=True)


x.XSelectInput(dpy, root, PROPERTY_CHANGE_MASK)
x.XSync(dpy, 0)
print("ready", flush=True)
report()
event = new_event()
while True:
    x.XNextEvent(dpy, event)
    kind = event_type(event)
    if kind in (MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY):
        report()
    elif kind == PROPERTY_NOTIFY:
        # XPropertyEvent: type, serial, send_event, display, window, atom, ...
        atom = ctypes.c_ulong.from_buffer(event, ctypes.sizeof(ctypes.c_long) * 5).value
        if atom == CLIENT_LIST:
            report()
