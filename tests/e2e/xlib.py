# libX11 through ctypes for the test's small X clients: the calls they share,
# a display opened with X errors counted rather than fatal, and its root.
import ctypes
import sys

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFree.argtypes = [ctypes.c_void_p]

# X errors seen so far, one entry each.
errors = []
_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@_HANDLER
def _on_error(dpy, ev):
    errors.append(1)
    return 0


def open_display():
    """(display, root window); prints "no display" and exits 2 without one."""
    x.XSetErrorHandler(_on_error)
    dpy = x.XOpenDisplay(None)
    if not dpy:
        print("no display", flush=True)
        sys.exit(2)
    return dpy, x.XDefaultRootWindow(dpy)


def event_type(event):
    """The type of an XEvent held in a buffer."""
    return ctypes.c_int.from_buffer(event).value


def new_event():
    return ctypes.create_string_buffer(192)
