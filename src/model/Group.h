#pragma once
// One group on the board: its slot, its number, and where its count stands.
// Plain data, and the one record of a group that every part carries: the
// board's groups (BoardModel) change it and tell who follows them, the
// journal writes it whole and reads it back, the results sheet, its export
// and the web view show it.
#include "common/WallTime.h"

#include <QString>
#include <QtGlobal>

// What a group's control button does next, and what its box shows:
//   Waiting  "开始": a press asks to start; the count shows 0:00
//   Running  "停止": a press asks to stop; the count goes up every second
//   Stopped  "重设": the count stays at its result; a press asks for a new number
//   Hidden   gone from the board for good; its slot stays taken
enum class GroupState : qint32 {
    Waiting = 1,
    Running = 2,
    Stopped = 3,
    Hidden = 4,
};

struct Group {
    int slot = 0; // 1 is top left, 6 to a row; 25 and up lie out of sight
    qint32 number = 0;
    QString text; // the number as typed
    // The team's name the contest gives this number (plain text), empty
    // when it names none.
    QString name;
    GroupState state = GroupState::Waiting;
    // Running: the steady-clock reading (Clock::nowNs) at which the count
    // was 0:00; the count is the whole seconds since.
    qint64 startNs = 0;
    // Stopped or Hidden: the count when it stopped (the result).
    qint32 seconds = 0;
    // Running or stopped: the count went on across a restart of the machine
    // (its start was taken from the wall clock).
    bool crossedRestart = false;
    // The wall clock at the start of the count (running, stopped) and at the
    // stop (stopped): what the machine's clock showed then.
    WallTime started;
    WallTime stopped;

    // The count at the steady-clock reading nowNs.
    qint32 secondsAt(qint64 nowNs) const;
};

// Whether a count of seconds is past a time limit of limitMs (0: none): at
// the limit is not over.
inline bool IsOverLimit(qint64 seconds, qint64 limitMs)
{
    return limitMs > 0 && seconds * 1000 > limitMs;
}

// The m:ss text of a count ("-" and the magnitude's m:ss when negative).
QString FormatTime(qint32 seconds);
