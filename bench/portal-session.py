#!/usr/bin/python3
'''Opens a ScreenCast portal session (a monitor, the cursor embedded), then runs each command
given with "{fd}" replaced by the session's PipeWire remote (inherited) and "{node}" by the
stream's node, one after the other, each for SECONDS and ended with SIGINT (a pipeline run with -e
finishes its file then); prints each one's CPU seconds ("cpu INDEX SECONDS_OF_CPU SECONDS"). Between commands it waits for the word on standard input that the
caller sends (so that it can change the screen). The chooser must be answered by someone else.

  portal-session.py SECONDS COMMAND [COMMAND...]      (each COMMAND one shell word list)
'''

import os
import shlex
import signal
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = bus.get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop')
screencast = dbus.Interface(portal, 'org.freedesktop.portal.ScreenCast')
sender = bus.get_unique_name()[1:].replace('.', '_')
counter = 0


def call(method, *args, options):
    '''Calls a portal method and waits for its Request's Response.'''
    global counter
    counter += 1
    token = f'bench{counter}'
    path = f'/org/freedesktop/portal/desktop/request/{sender}/{token}'
    loop = GLib.MainLoop()
    answer = {}

    def response(code, results):
        answer['code'] = int(code)
        answer['results'] = results
        loop.quit()
    bus.add_signal_receiver(response, 'Response', 'org.freedesktop.portal.Request', path=path)
    options['handle_token'] = token
    getattr(screencast, method)(*args, dbus.Dictionary(options, signature='sv'))
    loop.run()
    if answer['code'] != 0:
        sys.exit(f'{method}: response {answer["code"]}')
    return answer['results']


def main():
    seconds = float(sys.argv[1])
    commands = sys.argv[2:]
    session = call('CreateSession', options={'session_handle_token': 'benchsession'})['session_handle']
    call('SelectSources', session, options={'types': dbus.UInt32(1), 'cursor_mode': dbus.UInt32(2)})
    streams = call('Start', session, '', options={})['streams']
    node = int(streams[0][0])
    fd = screencast.OpenPipeWireRemote(session, dbus.Dictionary({}, signature='sv')).take()
    print(f'node {node}', flush=True)
    for i, command in enumerate(commands):
        if i:
            sys.stdin.readline()  # the caller changed the screen
        argv = [a.replace('{node}', str(node)).replace('{fd}', str(fd)) for a in shlex.split(command)]
        # Its own descriptor number: the low ones are this process's D-Bus connection.
        child = subprocess.Popen(argv, pass_fds=(fd,))
        time.sleep(seconds)
        child.send_signal(signal.SIGINT)
        _, _, usage = os.wait4(child.pid, 0)
        child.returncode = 0
        print(f'cpu {i} {usage.ru_utime + usage.ru_stime:.2f} {seconds}', flush=True)


if __name__ == '__main__':
    main()
