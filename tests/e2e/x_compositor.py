#!/usr/bin/python3
# Says whether a compositing manager runs on the display in $DISPLAY: one
# owns the _NET_WM_CM_S0 selection (screen 0's), and without one nobody
# does. Prints "composited" or "plain".
import ctypes

from xlib import open_display, x

x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

dpy, _root = open_display()
owner = x.XGetSelectionOwner(dpy, x.XInternAtom(dpy, b"_NET_WM_CM_S0", 0))
print("composited" if owner else "plain", flush=True)
