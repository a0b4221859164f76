#pragma once
// What the web view serves, as JSON: the board's visible groups with their
// counts at a clock reading, the board's colours, and the stops of this run.
#include "model/Group.h"
#include "settings/BoardColors.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// The groups as they stood when one last changed; hidden ones left out.
struct BoardSnapshot {
    QList<Group> groups;   // slot order
    QByteArray colorsJson; // ColorsJson of the board's colours
};

// {"groups":[{"slot":1,"group":7,"text":"7","state":"running","shown":"0:03",
// "elapsed_ms":3012}, ...],"colors":{...}}; elapsed_ms of a running group is
// counted to nowNs, of a stopped one it is its result.
QByteArray BoardJson(const BoardSnapshot& board, qint64 nowNs);

// {"results":[{"slot":1,"group":7,"text":"7","shown":"0:03","seconds":3,
// "stopped_at":"2026-05-01T10:00:03.120+08:00"}, ...]}
// (the groups as their stops left them).
QByteArray ResultsJson(const QList<Group>& stops);

// {"back":"#d4d0c8","lines":...,"panel":...,"number":...,"running":...,
// "waiting":...}: the six colours as the screen shows them. Reads the
// application palette for system colours: GUI thread only.
QByteArray ColorsJson(const BoardColors& colors);

// A JSON string of text; <, > and & escaped too, so it can stand in a page.
QByteArray JsonString(const QString& text);
