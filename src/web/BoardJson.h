#pragma once
// What the web view serves, as JSON: the board's visible groups with their
// counts at a clock reading, and the board's colours.
#include "model/Group.h"
#include "settings/BoardColors.h"

#include <QByteArray>
#include <QList>

// The groups as they stood when one last changed; hidden ones left out.
struct BoardSnapshot {
    QList<Group> groups;   // slot order
    QByteArray colorsJson; // ColorsJson of the board's colours
    qint64 limitMs = 0;    // the contest's time limit, 0 for none
};

// {"groups":[{"slot":1,"group":7,"text":"7","name":"星火队","state":"running",
// "shown":"0:03","elapsed_ms":3012,"over":false}, ...],"limit_ms":300000,
// "colors":{...}}; elapsed_ms of a running group is counted to nowNs, of a
// stopped one it is its result; name is "" when the contest names no team
// for the number, limit_ms 0 when the contest has no time limit; over: the
// count is past it.
QByteArray BoardJson(const BoardSnapshot& board, qint64 nowNs);

// {"back":"#d4d0c8","lines":...,"panel":...,"number":...,"running":...,
// "waiting":...}: the six colours as the screen shows them. Reads the
// application palette for system colours: GUI thread only.
QByteArray ColorsJson(const BoardColors& colors);

// A JSON string of text; <, > and & escaped too, so it can stand in a page.
QByteArray JsonString(const QString& text);
