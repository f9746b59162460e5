#!/usr/bin/python3
'''Answers GNOME's "Screen Share" chooser (xdg-desktop-portal-gnome, GTK 4) through AT-SPI, as a
user would: picks the first monitor, ticks "Remember this selection" and presses Share, or
presses Cancel.

  gnome-chooser.py share|cancel [SECONDS]

Waits up to SECONDS (20) for the dialog; exits 0 once it answered, 1 when no dialog came, 2 when
the dialog lacked what it needed (the accessible tree is printed to standard error).
'''

import sys
import time

import pyatspi


def walk(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def dialog():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for window in app:
            if window is not None and 'Screen Share' in (window.name or ''):
                return window
    return None


def act(node):
    action = node.queryAction()
    action.doAction(0)


def select(row):
    '''Selects a list row: through its list's selection, else its own action.'''
    try:
        row.parent.querySelection().selectChild(row.getIndexInParent())
        return
    except (NotImplementedError, Exception):
        pass
    act(row)


def dump(window):
    for node, depth in walk(window):
        sys.stderr.write('  ' * depth + f'{node.getRoleName()} "{node.name}"\n')


def main():
    answer = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 20)
    window = None
    while window is None and time.monotonic() < deadline:
        window = dialog()
        if window is None:
            time.sleep(0.2)
    if window is None:
        sys.stderr.write('no Screen Share dialog on the accessibility bus\n')
        return 1
    nodes = [node for node, _ in walk(window)]
    # GTK names a button by its mnemonic and its label ("_Share Share"): the last word counts.
    buttons = {(n.name or '').split(' ')[-1]: n for n in nodes
               if n.getRoleName() in ('push button', 'button')}
    if answer == 'cancel':
        if 'Cancel' not in buttons:
            dump(window)
            return 2
        act(buttons['Cancel'])
        return 0
    # The monitors are the rows of the list; the first one is the virtual monitor.
    rows = [n for n in nodes if n.getRoleName() in ('list item', 'list box row', 'table row')]
    remember = [n for n in nodes if n.getRoleName() in ('check box', 'toggle button', 'switch')
                and 'Remember' in (n.name or '')]
    if not rows or 'Share' not in buttons:
        dump(window)
        return 2
    select(rows[0])
    for box in remember:
        if not box.getState().contains(pyatspi.STATE_CHECKED):
            act(box)
    time.sleep(0.3)  # GTK makes Share sensitive on the selection's signal
    act(buttons['Share'])
    return 0


if __name__ == '__main__':
    sys.exit(main())
