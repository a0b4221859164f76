#pragma once
// A session bus that takes connections and never answers would hold every
// part of Qt that asks it something on the GUI thread (the accessibility
// bridge asks as the first window is built) for 25 seconds a call. Before
// the application is made, the program asks the bus for the first step of
// its handshake and waits at most timeoutMs for any answer; a bus that
// gives none is treated as no bus at all (DBUS_SESSION_BUS_ADDRESS is set
// to a transport that fails at once), so nothing waits on it later. A bus
// that answers, refuses or cannot be reached is left as it is.
// True when the bus was found silent and set aside.
bool SetAsideSilentSessionBus(int timeoutMs = 300);
