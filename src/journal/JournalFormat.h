#pragma once
// The journal's lines. A journal is a CSV file of ASCII lines; its first
// line names its columns and the format:
//
//   time,run,event,slot,...,note,check,format=2
//
// and every later line is one event, its fields in the order the first line
// names them, the last field its check: the CRC-32 (zlib's) of the line
// before that field, 8 lower-case hex digits, so a line cut short or
// damaged fails it. Columns are found by name: a line may have fewer fields
// (the missing ones are empty) or more (a field after the named ones that
// reads name=value is the column of that name; any other is left alone),
// and a column this program does not know is passed over. So a journal
// begun by another version of the program is read for what this one knows,
// and this one appends to it in that journal's order, the columns the
// journal does not name written as name=value after the named ones.
//
// The columns, one row each in the table of JournalFormat.cpp:
//   time       wall clock when the line was written, ISO 8601 with
//              milliseconds and the offset from UTC
//   run        the run's identifier (random, one per start of the program)
//   event      open, add, start, stop, renumber, hide, restore, close, lost,
//              contest (a new contest begins: the results sheet shows the
//              stops after the last such line; the board ignores it), offer,
//              team (the current contest names a team: group and name; an
//              empty name takes the name away), limit (the current contest's
//              time limit: limit_ms, 0 for none), rename (the contest
//              numbered contest is now called name), delete (the contest
//              numbered contest, which has no stop, is no longer listed)
//   slot       the box's grid slot, 1 = top left, 6 to a row
//   group      the group number
//   text       the number label's text (%XX for bytes outside plain ASCII
//              and for % , ")
//   state      the box after the event: waiting, running, stopped, hidden
//   shown      the time the box shows when stopped (the result recorded)
//   elapsed_ms milliseconds counted since the start (start, stop, restore)
//   started    wall clock of the start of the count
//   stopped    wall clock of the stop
//   boot       the boot identifier of the machine
//   steady_ns  the steady clock the timers count on (CLOCK_BOOTTIME)
//   pid        the process of the run
//   pid_start  that process's start, in clock ticks since the boot
//   note       restart: the count went on across a restart of the machine
//              (taken from the wall clock); on open lines restored=<run> or
//              declined=<run> when the previous run was offered; on offer
//              lines the run offered
//   name       the team's name of the group's number in the contest (%XX
//              as text); on contest and rename lines the contest's name
//   limit_ms   limit lines: the contest's time limit in milliseconds
//   contest    rename and delete lines: the contest meant, numbered from 1
//              in the order the journal begins them (the stops before the
//              first contest line are contest 1)
// The columns of a group (slot to stopped) are empty on lines about no
// group.
#include "model/Group.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <vector>

enum class JournalEvent : quint8 {
    Open,
    Add,
    Start,
    Stop,
    Renumber,
    Hide,
    Restore,
    Close,
    Lost,
    Contest,
    Offer,
    Team,
    Limit,
    Rename,
    Delete,
    Other, // a word of a newer program: passed over
};
// add, start, stop, renumber, hide, restore: a line about one group.
bool IsGroupEvent(JournalEvent event);

// One line of the journal: what happened, in which run, and the group it
// happened to as the event left it.
struct JournalEntry {
    WallTime time; // when the line was written
    QString run;
    JournalEvent event = JournalEvent::Other;
    Group group;           // a group's event: the group after it
    qint64 elapsedMs = -1; // start, stop and a running restore: ms counted
    QString boot;
    qint64 steadyNs = 0;
    qint64 pid = 0;
    qint64 pidStart = -1;
    QString note;        // open: restored=<run> or declined=<run>; offer: the run
    qint64 limitMs = -1; // limit: the contest's time limit, 0 for none
    int contest = 0;     // rename, delete: the contest meant, from 1
};

// The format this program writes (format=2 on the first line); a journal
// without one is of format 1 (its columns were fixed, named as they still
// are). Whatever the format, the columns are found by name.
inline constexpr int kJournalFormat = 2;
// A line longer than this is not read (nor held whole).
inline constexpr qsizetype kMaxJournalLineBytes = 64 << 10;

// The columns of one journal, as its first line names them.
struct JournalColumns {
    std::vector<int> at;     // field k: the column of the table, or -1
    std::vector<bool> named; // column of the table: named by the line
    int format = kJournalFormat;

    // This program's own, as a journal it begins names them.
    static std::shared_ptr<const JournalColumns> Own();
};

// The first line of a journal this program begins, with its line break.
QByteArray JournalHeader();
// Appends the line of e, in the order of columns, with its check and line
// break.
void AppendJournalLine(QByteArray& out, const JournalEntry& e, const JournalColumns& columns);

// Appends body, a comma, its check and a line break: a line of the journal
// made of fields already written.
void AppendCheckedLine(QByteArray& out, QByteArrayView body);

// Reads the lines of one journal in order: a header line sets the columns
// of the lines after it (until then, the program's own), and every other
// line is taken only when whole: its check right, and every field it has
// one the board could have written (texts of at most 255 characters,
// numbers in their ranges, real times from 1970 on).
class JournalLineReader {
public:
    enum class Kind {
        Line,   // a line of the journal
        Header, // a header line, or an empty line
        Bad,    // torn, failing its check, or not of a journal
    };
    JournalLineReader() : JournalLineReader(JournalColumns::Own()) { }
    explicit JournalLineReader(std::shared_ptr<const JournalColumns> columns);

    // line: without its line break (a '\r' before it is dropped).
    Kind Read(QByteArrayView line);
    const std::shared_ptr<const JournalColumns>& Columns() const { return m_columns; }

    // Of the line last read as a Line, while its text lives:
    JournalEvent Event() const { return m_event; }
    QByteArrayView Run() const;
    int Slot() const { return m_slot; }        // a group's event
    qint32 Number() const { return m_number; } // a group's event, a team line
    // The whole line as the record.
    JournalEntry Entry() const;
    // The event word of a line in these columns, found without reading or
    // checking the line; empty when the line has no such field.
    QByteArrayView EventWordOf(QByteArrayView line) const;
    // Only its group.
    Group GroupOf() const;

private:
    Kind readHeader(QByteArrayView line);
    JournalEntry entry(bool whole) const;

    std::shared_ptr<const JournalColumns> m_columns;
    QVarLengthArray<QByteArrayView, 24> m_fields; // by column of the table
    JournalEvent m_event = JournalEvent::Other;
    int m_slot = 0;
    qint32 m_number = 0;
};

// A result as the board shows it, "m:ss" (or "-m:ss"), as seconds; 0 for
// anything else.
qint32 SecondsOfShown(QStringView shown);
qint32 SecondsOfShown(QLatin1StringView shown);
