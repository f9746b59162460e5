'''python3-dbusmock template: a stand-in for xdg-desktop-portal's ScreenCast portal.

The screen it shares is a PipeWire node given by the test (PipeWire's own test pattern). Like the
real portal it answers each call through a Request object whose Response signal goes to the
caller only, keeps restore tokens (persist_mode 2), rejects a token it does not know with
InvalidArgument, and hands out connections to PipeWire.

Parameters (JSON, -p):
  node        the PipeWire node id of the shared screen
  size        [width, height] of the stream (the position is always 0,0)
  answer      what the chooser says at Start: "grant" (default), "refuse" (response 1) or
              "fail" (response 2)
  tokens      restore tokens it knows from before (e.g. those of an earlier run)
  close_after seconds after Start at which the session is closed, as when the user stops
              sharing from the desktop's indicator (0: never)
  log         a file that gets one line per chooser shown and per session closed
  persist     false: grants carry no restore token (the user left "remember" off, or a portal
              without persistence), true by default
'''

import os
import socket
import uuid

import dbus
import dbus.lowlevel
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.ScreenCast'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'
SESSION_IFACE = 'org.freedesktop.portal.Session'


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {
        'version': dbus.UInt32(4),
        'AvailableSourceTypes': dbus.UInt32(7),
        'AvailableCursorModes': dbus.UInt32(3),
    })
    state = {
        'node': int(parameters.get('node', 0)),
        'size': parameters.get('size', [320, 240]),
        'answer': parameters.get('answer', 'grant'),
        'tokens': set(parameters.get('tokens', [])),
        'close_after': float(parameters.get('close_after', 0)),
        'log': parameters.get('log'),
        'persist': bool(parameters.get('persist', True)),
        'sessions': {},
    }

    def note(line):
        if state['log']:
            with open(state['log'], 'a', encoding='utf-8') as f:
                f.write(line + '\n')

    def sender_path(sender):
        return sender[1:].replace('.', '_')

    def send(path, interface, name, signature, args, destination):
        # A unicast signal: only the caller gets it, as from the real portal.
        message = dbus.lowlevel.SignalMessage(path, interface, name)
        message.append(*args, signature=signature)
        message.set_destination(destination)
        for location in mock.locations:
            location[0].send_message(message)

    def respond(sender, token, code, results):
        path = f'/org/freedesktop/portal/desktop/request/{sender_path(sender)}/{token}'

        def later():
            send(path, REQUEST_IFACE, 'Response', 'ua{sv}',
                 [dbus.UInt32(code), dbus.Dictionary(results, signature='sv')], sender)
            return False
        GLib.timeout_add(20, later)
        return dbus.ObjectPath(path)

    def method(name, in_signature, out_signature, function):
        wrapped = dbus.service.method(MAIN_IFACE, in_signature=in_signature,
                                      out_signature=out_signature,
                                      sender_keyword='sender')(function)
        wrapped.__name__ = name
        mock.methods.setdefault(MAIN_IFACE, {})[name] = (in_signature, out_signature, '', wrapped)

    def create_session(self, options, sender=None):
        token = str(options.get('session_handle_token', 's'))
        session = f'/org/freedesktop/portal/desktop/session/{sender_path(sender)}/{token}'
        state['sessions'][session] = {'sender': sender, 'restored': False}
        mock.AddObject(session, SESSION_IFACE, {}, [('Close', '', '', '')])
        return respond(sender, str(options['handle_token']), 0,
                       {'session_handle': dbus.String(session)})

    def select_sources(self, session, options, sender=None):
        token = options.get('restore_token')
        if token is not None:
            if str(token) not in state['tokens']:
                raise dbus.exceptions.DBusException(
                    'Invalid restore token', name='org.freedesktop.portal.Error.InvalidArgument')
            state['tokens'].discard(str(token))  # good once, as with the real portal
            state['sessions'][str(session)]['restored'] = True
        return respond(sender, str(options['handle_token']), 0, {})

    def start(self, session, parent_window, options, sender=None):
        session = str(session)
        if not state['sessions'][session]['restored']:
            note('chooser called')
            code = {'grant': 0, 'refuse': 1, 'fail': 2}[state['answer']]
            if code:
                return respond(sender, str(options['handle_token']), code, {})
        new_token = str(uuid.uuid4())
        state['tokens'].add(new_token)
        width, height = state['size']
        stream = dbus.Struct((dbus.UInt32(state['node']), dbus.Dictionary({
            'position': dbus.Struct((dbus.Int32(0), dbus.Int32(0)), signature='ii'),
            'size': dbus.Struct((dbus.Int32(width), dbus.Int32(height)), signature='ii'),
            'source_type': dbus.UInt32(1),
        }, signature='sv')), signature='ua{sv}')
        if state['close_after'] > 0:
            def close():
                note('session closed')
                send(session, SESSION_IFACE, 'Closed', 'a{sv}',
                     [dbus.Dictionary({}, signature='sv')], sender)
                return False
            GLib.timeout_add(int(state['close_after'] * 1000), close)
        results = {'streams': dbus.Array([stream], signature='(ua{sv})')}
        if state['persist']:
            results['restore_token'] = dbus.String(new_token)
            results['persist_mode'] = dbus.UInt32(2)
        else:
            state['tokens'].discard(new_token)
        return respond(sender, str(options['handle_token']), 0, results)

    def open_pipewire_remote(self, session, options, sender=None):
        # A connection of its own to the test's PipeWire, as the portal gives.
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.connect(os.path.join(os.environ['XDG_RUNTIME_DIR'], 'pipewire-0'))
        fd = dbus.types.UnixFd(connection.fileno())
        connection.close()
        return fd

    method('CreateSession', 'a{sv}', 'o', create_session)
    method('SelectSources', 'oa{sv}', 'o', select_sources)
    method('Start', 'osa{sv}', 'o', start)
    method('OpenPipeWireRemote', 'oa{sv}', 'h', open_pipewire_remote)
