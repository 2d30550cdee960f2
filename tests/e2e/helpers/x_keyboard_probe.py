#!/usr/bin/python3
# Prints "free" when another client could take the keyboard now, "busy" when
# a client holds it. The probe grabs on the focused window itself, so the
# focused window sees no focus change when it gets the keyboard.
import ctypes
import sys

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@HANDLER
def on_error(dpy, ev):
    return 0


x.XSetErrorHandler(on_error)
dpy = x.XOpenDisplay(None)
if not dpy:
    print("no display", flush=True)
    sys.exit(2)
focus = ctypes.c_ulong(0)
revert = ctypes.c_int(0)
x.XGetInputFocus(dpy, ctypes.byref(focus), ctypes.byref(revert))
window = focus.value if focus.value > 1 else x.XDefaultRootWindow(dpy)  # None or PointerRoot
GRAB_SUCCESS, GRAB_MODE_ASYNC = 0, 1
status = x.XGrabKeyboard(dpy, window, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC, 0)
if status == GRAB_SUCCESS:
    x.XUngrabKeyboard(dpy, 0)
x.XSync(dpy, 0)
print("free" if status == GRAB_SUCCESS else "busy", flush=True)
