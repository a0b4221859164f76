#!/usr/bin/python3
# Prints the accessibility tree of the running application whose name
# contains argv[1], as a screen reader sees it through AT-SPI: one line per
# object, "role 'name'", then desc='...' and text='...' when there are any,
# indented by depth. Objects that are not showing (hidden windows) are left
# out. Exit status 3 when the application is not on the bus.
import sys

import pyatspi


def line(acc):
    out = "%s %r" % (acc.getRoleName(), acc.name)
    if acc.description:
        out += " desc=%r" % acc.description
    try:
        text = acc.queryText()
        out += " text=%r" % text.getText(0, -1)
    except NotImplementedError:
        pass
    return out


def walk(acc, depth, out):
    if not acc.getState().contains(pyatspi.STATE_SHOWING):
        return
    out.append("  " * depth + line(acc))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and sys.argv[1] in (app.name or ""):
            out = []
            for i in range(app.childCount):
                walk(app.getChildAtIndex(i), 0, out)
            print("\n".join(out))
            return 0
    return 3


sys.exit(main())
