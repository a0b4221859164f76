#pragma once
// The page of the web view: one self-contained HTML file (no outside
// fonts, scripts or styles), Chinese, that shows every visible group with
// its number and time in the board's colours, fills any window from a
// phone to a projector, follows /events and counts running groups on from
// their elapsed_ms by itself. It reconnects by itself when the program
// restarts; a click or a key switches full screen.
#include <QByteArray>

// The page, starting from the board's JSON (BoardJson) of the moment.
QByteArray LivePage(const QByteArray& boardJson);
