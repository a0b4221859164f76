#pragma once
// The board page of the web view: one self-contained HTML file (no outside
// fonts, scripts or styles), Chinese, that shows every visible group with
// its number and time in the board's colours and its state in a word
// (等待, 计时, 已停, 超时), fills any window from a phone to a projector,
// follows /events and counts running groups on from their elapsed_ms by
// itself. It reconnects by itself when the program restarts; a click or a
// key switches full screen; a link leads to the hall page (/results).
#include <QByteArray>

// The page, starting from the board's JSON (BoardJson) of the moment.
QByteArray LivePage(const QByteArray& boardJson);
