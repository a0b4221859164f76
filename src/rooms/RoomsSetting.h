#pragma once
// Whether the board shares its contest with the other rooms through a
// PostgreSQL server: `--contest-server CONNINFO --room NAME` on the command
// line, else section Contest of timer.ini (Server=CONNINFO, Room=NAME), read
// once at start. Off unless both a server and a room are named; then nothing
// of it runs.
//
// CONNINFO is what every PostgreSQL client takes: a libpq connection string
// ("host=db.example dbname=contest user=room") or a postgresql:// URI. A
// password is refused in it, on the command line (every user of the machine
// can read the command lines of its processes) as in timer.ini: libpq finds
// it in ~/.pgpass, and a service in ~/.pg_service.conf names the rest.
#include <QString>
#include <QStringList>

class IniFile;

inline const QString ContestSection = QStringLiteral("Contest");
// A room's name: at most this many characters, none of them a control.
constexpr int MaxRoomNameChars = 64;

struct RoomsSetting {
    bool on = false;
    QString server; // the connection string as given
    QString room;
    QString error; // not empty: one sentence; the program does not start
};

// The command line (the program's arguments, the program's name first) wins
// over the file, setting by setting.
RoomsSetting ReadRoomsSetting(const QStringList& arguments, const IniFile* ini);

// Why a connection string is refused (a password in it, or libpq cannot
// read it), one sentence; empty when it is taken. where: "on the command
// line" or "in <file>".
QString ConninfoRefusal(const QString& conninfo, const QString& where);
