/*
 * Reads the contest-server setting, from the command line first and timer.ini second, and checks
 * it before the program starts. The server and the room are taken separately and trimmed, then
 * checked in a fixed order, and only the first problem becomes the error: an option without its
 * value, a room without a server, a refused connection string, a server without a room, then a
 * room name that is not plain. When both are empty the setting is off, with no error.
 */
#include "rooms/RoomsSetting.h"

#include "common/CommandLine.h"
#include "system/FileName.h"
#include "system/IniFile.h"

#include <libpq-fe.h>

namespace {
bool plainName(const QString& room)
{
    // QString::size counts UTF-16 units, so a name of characters outside the basic plane reaches
    // the limit with half as many characters.
    if (room.isEmpty() || room.size() > MaxRoomNameChars)
        return false;
    for (const QChar c : room)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return false;
    return true;
}
} // namespace

QString ConninfoRefusal(const QString& conninfo, const QString& where)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        QString reason = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        reason = reason.left(200);
        return QStringLiteral("the contest server %1 is not a connection string PostgreSQL reads (%2)")
            .arg(where, reason);
    }
    bool password = false;
    // The option array ends at a null keyword; a password counts only when it is set and not
    // empty, so a bare password= is accepted.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && o->val[0] != '\0')
            password = true;
    PQconninfoFree(options);
    if (password)
        return QStringLiteral("the contest server %1 holds a password, which the program never takes from there: "
                              "put it in ~/.pgpass (mode 600), or name a service of ~/.pg_service.conf, and "
                              "give the server without it")
            .arg(where);
    return {};
}

RoomsSetting ReadRoomsSetting(const QStringList& arguments, const IniFile* ini)
{
    RoomsSetting s;
    bool serverGiven = false, serverMissing = false, roomGiven = false, roomMissing = false;
    QString server = OptionValue(arguments, QStringLiteral("--contest-server"), serverGiven, serverMissing);
    QString room = OptionValue(arguments, QStringLiteral("--room"), roomGiven, roomMissing);
    // An option given without its value is reported before the file is read at all.
    if (serverMissing || roomMissing) {
        s.error = serverMissing ? QStringLiteral("--contest-server needs a connection string")
                                : QStringLiteral("--room needs the room's name");
        return s;
    }
    QString serverWhere = QStringLiteral("on the command line");
    const auto fromFile = [&](const char* key) {
        return ini ? ini->ReadString(ContestSection, QLatin1String(key), QString()).trimmed() : QString();
    };
    if (!serverGiven) {
        server = fromFile("Server");
        // serverWhere names the file only when the server came from it, so a refusal points to
        // where the connection string was written.
        if (ini)
            serverWhere = QStringLiteral("in ") + DisplayFileName(ini->FileName());
    }
    if (!roomGiven)
        room = fromFile("Room");
    room = room.trimmed();
    server = server.trimmed();
    if (server.isEmpty() && room.isEmpty())
        return s; // off
    if (server.isEmpty()) {
        s.error = QStringLiteral("a room is named (%1) but no contest server: give --contest-server, or Server= in "
                                 "section [Contest] of timer.ini")
                      .arg(room.left(MaxRoomNameChars));
        return s;
    }
    // Checked before the room, so a server string holding a password is refused even when no room
    // is named.
    if (const QString refused = ConninfoRefusal(server, serverWhere); !refused.isEmpty()) {
        s.error = refused;
        return s;
    }
    if (room.isEmpty()) {
        s.error = QStringLiteral("a contest server is named but no room: give --room NAME, or Room= in section "
                                 "[Contest] of timer.ini");
        return s;
    }
    if (!plainName(room)) {
        s.error = QStringLiteral("a room's name has 1 to %1 characters, none of them a control character")
                      .arg(MaxRoomNameChars);
        return s;
    }
    s.on = true;
    s.server = server;
    s.room = room;
    return s;
}
