#pragma once
// The program's tables on the contest server, and what went wrong with it.
//
// Two tables, made on first use in one transaction (under an advisory lock,
// so two boards connecting at once make them once):
//
//   kelvo_timer_meta    program text, version integer: one row,
//                       ('kelvo-timer', RoomsSchemaVersion)
//   kelvo_timer_events  one row per journal line of every board:
//     id       the server's order of arrival (a board's lines arrive in the
//              order of its journal)
//     board    the board's identifier (timer-board-id in its folder)
//     run      the run of the line
//     seq      the line's place among the lines of its run (1, 2, ...)
//     room     the board's room when it sent the line
//     event    the line's event (open, add, start, stop, ..., contest)
//     columns  the line's columns by name, as the journal has them (jsonb of
//              texts): a column a later version adds reaches the server as
//              it is
//     received when the server took it
//   (board, run, seq) is the line's identity: sent again, it is kept once.
//   kelvo_timer_contest  the contest every room shares (version 2 on): the
//              lines of the contest that a board made to share (a new
//              contest, a team's name, the time limit), in the order they
//              arrived, with the same columns as kelvo_timer_events; the
//              current contest is its last "contest" line and the lines
//              after it. (board, run, seq) is unique here too.
//
// Version 1 (without kelvo_timer_contest) is brought to version 2 by the
// first board whose user may create tables; until then a board of this
// version says so and sends nothing, a reader reads version 1 as it is.
//
// Once the tables exist a board needs only SELECT and INSERT on them. A
// server whose tables of these names are not the program's, or are of a
// newer version of it, is refused and left as it is.
#include "rooms/PgLink.h"

#include <QString>

inline constexpr int RoomsSchemaVersion = 2;

struct ServerProblem {
    enum Kind {
        None,
        NoPassword,    // the server asks a password; none in ~/.pgpass
        WrongPassword, // refused the password (or the user)
        UnknownHost,
        Unreachable, // refused, no route, no socket
        NoAnswer,    // accepts and does not answer in time
        NoDatabase,
        OtherTables, // tables of these names that are not the program's
        NewerTables, // the program's, of a newer version
        OlderTables, // the program's, of an older version, and this user may not bring them on
        NoTables,    // none yet, and this user may not make them
        ReadOnly,
        Full,       // disk full, out of memory, too many connections
        NotAllowed, // may not insert or select
        Cut,        // the connection broke
        Garbage,    // an answer the program cannot read
        Other,
    };
    Kind kind = None;
    int version = 0; // NewerTables: the server's
    QString detail;  // the server's or libpq's first line (plain text)
    explicit operator bool() const { return kind != None; }
};

// What a failed connection or statement means.
ServerProblem ProblemOf(const PgResult& result);
// One sentence, in the board's language, without a full stop.
QString ProblemSentence(const ServerProblem& problem);

// Checks the program's tables and makes them when there are none, or
// brings them to this version (create: false for a reader, which then finds
// NoTables, and reads an older version as it is). None when the link may be
// used; *version: the tables' version then.
ServerProblem CheckTables(PgLink& link, Deadline deadline, bool create, int* version = nullptr);
