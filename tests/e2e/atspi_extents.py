#!/usr/bin/python3
# Prints where a screen reader finds the objects of the running application
# whose name contains argv[1]: one line per showing object whose role is
# argv[2] (as getRoleName gives it, "push button" say), "x y w h name", in
# screen coordinates. Exit status 3 when the application is not on the bus.
import sys

import pyatspi


def walk(acc, role, out):
    if not acc.getState().contains(pyatspi.STATE_SHOWING):
        return
    if acc.getRoleName() == role:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out.append("%d %d %d %d %s" % (e.x, e.y, e.width, e.height, acc.name))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, role, out)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and sys.argv[1] in (app.name or ""):
            out = []
            for i in range(app.childCount):
                walk(app.getChildAtIndex(i), sys.argv[2], out)
            print("\n".join(out))
            return 0
    return 3


sys.exit(main())
