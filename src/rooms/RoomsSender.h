#pragma once
// Sends the board's journal lines to the contest server, from a thread of
// its own: the local journal stays the truth for the board and its
// restore; the server gets every line of the current contest on, in the
// journal's order, each once however often it is sent (its identity: the
// board, its run, its place in the run).
//
// The thread follows the journal file (a look every PollMs, or at once on
// Wake()), sends what is new in batches, and keeps nothing but a position:
// at every connection it asks the server how far each run of the board has
// arrived, so a restart of the board, or a batch sent twice, resumes where
// the server is. While the server is away (down, unreachable, refusing,
// frozen) the lines wait in the journal; the thread tries again after
// 0.5 s, 1 s, then every 2 s (a try costs the server one connection).
//
// No wait is longer than a deadline (connect, a statement), and every wait
// also ends when the sender is destroyed: that takes a moment at most, and
// if the thread is inside a call that cannot be cut short (a slow name
// lookup) it is left to end on its own.
#include "rooms/RoomsSetting.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

struct RoomsStatus {
    enum class State : quint8 { Starting, Connected, Offline };
    State state = State::Starting;
    qint64 waiting = 0; // journal lines not yet on the server
    QString problem;    // one sentence, or empty
    qint64 sent = 0;    // lines the server took since the start
    friend bool operator==(const RoomsStatus&, const RoomsStatus&) = default;
};
Q_DECLARE_METATYPE(RoomsStatus)

// The corner of the board: "房间 A · 已连接", "房间 A · 离线，3 条待发送：连不上服务器".
QString RoomsStatusText(const RoomsStatus& status, const QString& room);

class RoomsSender : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int connectMs = 10000;
        int statementMs = 15000;
        int firstRetryMs = 500;
        int lastRetryMs = 2000;
        int pollMs = 200;
        int idleCheckMs = 10000;  // with nothing to send, a look at the server
        int batch = 1000;         // lines per statement
        int sharedCheckMs = 1000; // with everything sent, a look at the contest every room shares
    };

    RoomsSender(RoomsSetting setting, QString journalFileName, QString boardIdFileName, Timing timing);
    RoomsSender(RoomsSetting setting, QString journalFileName, QString boardIdFileName);
    ~RoomsSender() override;

    // Starts the thread (once).
    void Start();
    // The journal has grown: look now rather than at the next poll.
    void Wake();
    RoomsStatus Status() const;
    const QString& Room() const;

signals:
    // On the thread of the sender's owner.
    void StatusChanged(const RoomsStatus& status);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
};
