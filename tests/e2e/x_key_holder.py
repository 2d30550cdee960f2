#!/usr/bin/python3
# A small X client that takes Alt+X for itself, as another program would.
#   x_key_holder.py probe   prints "free" or "busy" (whether Alt+X can be taken now) and exits
#   x_key_holder.py hold    takes it, prints "held", then "press" for each Alt+X it receives
import ctypes
import sys

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

errors = []
HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@HANDLER
def on_error(dpy, ev):
    errors.append(1)
    return 0


x.XSetErrorHandler(on_error)
dpy = x.XOpenDisplay(None)
if not dpy:
    print("no display", flush=True)
    sys.exit(2)
root = x.XDefaultRootWindow(dpy)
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
event = ctypes.create_string_buffer(192)
KEY_PRESS = 2
while True:
    x.XNextEvent(dpy, event)
    if ctypes.c_int.from_buffer(event).value == KEY_PRESS:
        print("press", flush=True)
