#!/usr/bin/python3
"""A small GTK window for the drag tests, at a given place, speaking on
standard output one line per event:
  mapped                  the window is on screen
  over                    a drag is over it (target mode)
  dropped <uri> ...       the URIs of a drop (target mode)
  began                   its own drag started (source mode)
  ended                   its own drag ended (source mode)
Usage: drag_window.py --geometry X,Y,W,H [--uri-list-only] (--source PATH... | --target)
As a source it offers the files the way file managers do: text/uri-list,
text/plain and x-special/gnome-copied-files together (with --uri-list-only,
the file list alone).
Ends when standard input closes."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    args = sys.argv[1:]
    x, y, w, h = (int(v) for v in args[args.index("--geometry") + 1].split(","))
    win = Gtk.Window(title="drag helper")
    win.set_decorated(False)
    win.set_default_size(w, h)
    win.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag"))
    win.add(box)
    uri_list = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]

    if "--source" in args:
        paths = args[args.index("--source") + 1:]
        uris = [GLib.filename_to_uri(p, None) for p in paths]
        offers = uri_list
        if "--uri-list-only" not in args:
            offers = uri_list + [Gtk.TargetEntry.new("text/plain", 0, 1),
                                 Gtk.TargetEntry.new("x-special/gnome-copied-files", 0, 2)]

        def data_get(_w, _c, sel, info, _t):
            if info == 0:
                sel.set_uris(uris)
            elif info == 1:
                sel.set_text("\n".join(paths), -1)
            else:
                sel.set(sel.get_target(), 8, ("copy\n" + "\n".join(uris)).encode())

        box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, offers, Gdk.DragAction.COPY)
        box.connect("drag-data-get", data_get)
        box.connect("drag-begin", lambda *_: say("began"))
        box.connect("drag-end", lambda *_: say("ended"))
    else:
        box.drag_dest_set(Gtk.DestDefaults.ALL, uri_list, Gdk.DragAction.COPY)
        seen = {"over": False}

        def motion(*_):
            if not seen["over"]:
                seen["over"] = True
                say("over")
            return False

        box.connect("drag-motion", motion)
        box.connect("drag-data-received", lambda _w, _c, _x, _y, sel, _i, _t: say("dropped " + " ".join(sel.get_uris())))

    win.connect("map-event", lambda *_: say("mapped"))
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda fd, cond: (Gtk.main_quit(), False)[1] if (cond & GLib.IO_HUP or not sys.stdin.readline()) else True)
    win.show_all()
    Gtk.main()


main()
