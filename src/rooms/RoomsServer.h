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
//
// Once the tables exist a board needs only SELECT and INSERT on them. A
// server whose tables of these names are not the program's, or are of a
// newer version of it, is refused and left as it is.
#include "rooms/PgLink.h"

#include <QString>

inline constexpr int RoomsSchemaVersion = 1;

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

// Checks the program's tables and makes them when there are none (create:
// false for a reader, which then finds NoTables). None when the link may
// be used.
ServerProblem CheckTables(PgLink& link, Deadline deadline, bool create);
