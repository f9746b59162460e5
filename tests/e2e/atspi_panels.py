#!/usr/bin/python3
"""Reads MivoltApp-Velnor's windows on the accessibility bus (AT-SPI, through pyatspi).

  atspi_panels.py controls WINDOW   one line per control of the shown window WINDOW:
                                    role, name, description, and "focused" when it has the focus
  atspi_panels.py focused           the name of the control that has the keyboard focus
  atspi_panels.py text WINDOW       every text shown in WINDOW, one per line
Exits 1 when the application or the window is not on the bus."""
import sys

import pyatspi

APP = "MivoltApp-Velnor"
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_PUSH_BUTTON_MENU,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
}


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP:
            return app
    sys.exit(f"{APP} is not on the accessibility bus")


def windows(app):
    return [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def window(app, name):
    for w in windows(app):
        if w.name == name:
            return w
    sys.exit(f"no shown window {name!r}: {[w.name for w in windows(app)]}")


def main():
    command = sys.argv[1]
    app = application()
    if command == "controls":
        for node in descendants(window(app, sys.argv[2])):
            if node.getRole() not in CONTROL_ROLES:
                continue
            states = node.getState()
            if not states.contains(pyatspi.STATE_SHOWING):
                continue
            focused = "focused" if states.contains(pyatspi.STATE_FOCUSED) else ""
            enabled = "enabled" if states.contains(pyatspi.STATE_ENABLED) else "disabled"
            print("\t".join([node.getRoleName(), node.name, node.description, enabled, focused]))
    elif command == "focused":
        for w in windows(app):
            for node in descendants(w):
                if node.getState().contains(pyatspi.STATE_FOCUSED):
                    print(node.name)
                    return
        sys.exit("nothing has the focus")
    elif command == "text":
        for node in descendants(window(app, sys.argv[2])):
            text = node.name
            if node.getRole() == pyatspi.ROLE_LABEL and text:
                print(text)
    else:
        sys.exit(f"unknown command {command}")


main()
