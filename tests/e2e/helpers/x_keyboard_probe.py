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


class ErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


BAD_WINDOW = 3
errors = []  # the codes of the X errors since the last request looked at


@HANDLER
def on_error(dpy, ev):
    errors.append(ctypes.cast(ev, ctypes.POINTER(ErrorEvent)).contents.error_code)
    return 0


x.XSetErrorHandler(on_error)
dpy = x.XOpenDisplay(None)
if not dpy:
    print("no display", flush=True)
    sys.exit(2)
focus = ctypes.c_ulong(0)
revert = ctypes.c_int(0)
GRAB_SUCCESS, GRAB_NOT_VIEWABLE, GRAB_MODE_ASYNC = 0, 3, 1
# The focused window may be destroyed, or leave the screen, between the
# question and the grab on it (a window the program closes): the focus has
# moved on then, so the probe asks again. Any other X error is a fault.
for _ in range(100):
    x.XGetInputFocus(dpy, ctypes.byref(focus), ctypes.byref(revert))
    window = focus.value if focus.value > 1 else x.XDefaultRootWindow(dpy)  # None or PointerRoot
    del errors[:]
    status = x.XGrabKeyboard(dpy, window, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC, 0)
    if any(code != BAD_WINDOW for code in errors):
        print("X error %s grabbing the keyboard on window %#x" % (errors, window), file=sys.stderr, flush=True)
        sys.exit(1)
    if not errors and status != GRAB_NOT_VIEWABLE:
        break
else:
    print("the focused window kept going away", file=sys.stderr, flush=True)
    sys.exit(1)
if status == GRAB_SUCCESS:
    x.XUngrabKeyboard(dpy, 0)
x.XSync(dpy, 0)
print("free" if status == GRAB_SUCCESS else "busy", flush=True)
