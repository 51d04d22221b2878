#!/usr/bin/python3
"""Prints the accessible tree of one running application as a screen reader
gets it over AT-SPI: one object a line, indented by depth,

    role | name | states | actions

where states are the few a reader speaks from (enabled, focusable, focused,
showing) and actions the names of what it can do to the object.

    atspi_tree.py APPLICATION-NAME     (exit status 2 when it is not on the bus)
"""

import sys

import pyatspi

SPOKEN_STATES = (
    ("enabled", pyatspi.STATE_ENABLED),
    ("focusable", pyatspi.STATE_FOCUSABLE),
    ("focused", pyatspi.STATE_FOCUSED),
    ("showing", pyatspi.STATE_SHOWING),
)


def actions(obj):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        return ""
    return ",".join(action.getName(i) for i in range(action.nActions))


def describe(obj):
    states = obj.getState()
    spoken = [word for word, state in SPOKEN_STATES if states.contains(state)]
    return "%s | %s | %s | %s" % (obj.getRoleName(), obj.name, ",".join(spoken), actions(obj))


def walk(obj, depth, out):
    out.append("  " * depth + describe(obj))
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == argv[1]:
            lines = []
            walk(app, 0, lines)
            print("\n".join(lines))
            return 0
    print("no application named %r on the accessibility bus" % argv[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
