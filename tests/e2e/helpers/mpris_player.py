#!/usr/bin/python3
"""A scriptable MPRIS media player on the session bus, for the tests.

usage: mpris_player.py NAME [IDENTITY] [DESKTOP_ENTRY]

Owns org.mpris.MediaPlayer2.NAME. Prints "ready" once the name is owned and
"call METHOD" for every method a client calls. Reads JSON lines on stdin:
  {"status": "Playing"}            the playback status (any JSON value: wrong types too)
  {"metadata": {...}}              the track; values typed by their JSON form
  {"raw_metadata": 42}             Metadata of a wrong type
  {"can": {"CanGoNext": false}}    capability flags
  {"hang": 5}                      stop answering for that many seconds
  {"quit": true}                   leave the bus at once
The properties interface is answered by hand so that wrong types go out as
they are.
"""
import json
import sys

import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

NAME = sys.argv[1] if len(sys.argv) > 1 else 'dztest'
IDENTITY = sys.argv[2] if len(sys.argv) > 2 else 'Test Player'
DESKTOP = sys.argv[3] if len(sys.argv) > 3 else ''

XML = '''
<node>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
    <method name="Set"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
  </interface>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/><method name="Quit"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Play"/><method name="Pause"/><method name="PlayPause"/><method name="Stop"/>
    <method name="Next"/><method name="Previous"/>
  </interface>
</node>
'''

state = {
    'status': 'Stopped',
    'metadata': {},
    'raw_metadata': None,
    'can': {'CanControl': True, 'CanPlay': True, 'CanPause': True, 'CanGoNext': True, 'CanGoPrevious': True},
}


def typed(v):
    """A JSON value as a variant of its natural type."""
    if isinstance(v, bool):
        return GLib.Variant('b', v)
    if isinstance(v, int):
        return GLib.Variant('x', v)
    if isinstance(v, float):
        return GLib.Variant('d', v)
    if isinstance(v, str):
        return GLib.Variant('s', v)
    if isinstance(v, list) and all(isinstance(x, str) for x in v):
        return GLib.Variant('as', v)
    if isinstance(v, list):
        return GLib.Variant('av', [typed(x) for x in v])
    if isinstance(v, dict):
        return GLib.Variant('a{sv}', {k: typed(x) for k, x in v.items()})
    return GLib.Variant('s', '')


def props(iface):
    if iface == 'org.mpris.MediaPlayer2':
        out = {'Identity': GLib.Variant('s', IDENTITY), 'CanRaise': GLib.Variant('b', True),
               'CanQuit': GLib.Variant('b', False), 'HasTrackList': GLib.Variant('b', False)}
        if DESKTOP:
            out['DesktopEntry'] = GLib.Variant('s', DESKTOP)
        return out
    if iface == 'org.mpris.MediaPlayer2.Player':
        meta = typed(state['raw_metadata']) if state['raw_metadata'] is not None else \
            GLib.Variant('a{sv}', {k: typed(v) for k, v in state['metadata'].items()})
        out = {'PlaybackStatus': typed(state['status']), 'Metadata': meta}
        for k, v in state['can'].items():
            out[k] = GLib.Variant('b', bool(v))
        return out
    return None


def on_call(conn, sender, path, iface, method, params, inv):
    if iface == 'org.freedesktop.DBus.Properties':
        p = props(params.unpack()[0])
        if p is None:
            inv.return_dbus_error('org.freedesktop.DBus.Error.UnknownInterface', 'no such interface')
            return
        if method == 'GetAll':
            inv.return_value(GLib.Variant('(a{sv})', (p,)))
        elif method == 'Get':
            name = params.unpack()[1]
            if name not in p:
                inv.return_dbus_error('org.freedesktop.DBus.Error.UnknownProperty', 'no such property')
            else:
                inv.return_value(GLib.Variant('(v)', (p[name],)))
        else:
            inv.return_value(None)
        return
    print('call ' + method, flush=True)
    if method in ('Play',):
        state['status'] = 'Playing'
    elif method in ('Pause',):
        state['status'] = 'Paused'
    elif method == 'PlayPause':
        state['status'] = 'Paused' if state['status'] == 'Playing' else 'Playing'
    elif method == 'Stop':
        state['status'] = 'Stopped'
    inv.return_value(None)


loop = GLib.MainLoop()


def on_line(channel, cond):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    try:
        cmd = json.loads(line)
    except ValueError:
        return True
    if 'status' in cmd:
        state['status'] = cmd['status']
    if 'metadata' in cmd:
        state['metadata'] = cmd['metadata']
        state['raw_metadata'] = None
    if 'raw_metadata' in cmd:
        state['raw_metadata'] = cmd['raw_metadata']
    if 'can' in cmd:
        state['can'].update(cmd['can'])
    if cmd.get('hang'):
        import time
        print('hanging', flush=True)
        time.sleep(float(cmd['hang']))
    if cmd.get('quit'):
        import os
        os._exit(0)
    print('ok', flush=True)
    return True


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for iface in node.interfaces:
        bus.register_object('/org/mpris/MediaPlayer2', iface, on_call, None, None)

    def acquired(*_):
        print('ready', flush=True)

    def lost(*_):
        print('name lost', flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, 'org.mpris.MediaPlayer2.' + NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_line)
    loop.run()


main()
