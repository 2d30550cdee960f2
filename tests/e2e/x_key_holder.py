#!/usr/bin/python3
# A small X client that takes Alt+X for itself, as another program would.
#   x_key_holder.py probe   prints "free" or "busy" (whether Alt+X can be taken now) and exits
#   x_key_holder.py hold    takes it, prints "held", then "press" for each Alt+X it receives
import ctypes
import sys

from xlib import errors, event_type, new_event, open_display, x

x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]

dpy, root = open_display()
code = x.XKeysymToKeycode(dpy, x.XStringToKeysym(b"x"))
MOD1 = 1 << 3
x.XGrabKey(dpy, code, MOD1, root, 0, 1, 1)
x.XSync(dpy, 0)
if sys.argv[1] == "probe":
    print("busy" if errors else "free", flush=True)
    if not errors:
        x.XUngrabKey(dpy, code, MOD1, root)
        x.XSync(dpy, 0)
    sys.exit(0)
if errors:
    print("refused", flush=True)
    sys.exit(1)
print("held", flush=True)
event = new_event()
KEY_PRESS = 2
while True:
    x.XNextEvent(dpy, event)
    if event_type(event) == KEY_PRESS:
        print("press", flush=True)
