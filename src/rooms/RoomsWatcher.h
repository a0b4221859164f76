#pragma once
// Every room's results, followed on the contest server from a thread of
// its own: a look every PollMs at whether any board sent a line, and when
// one did, every room's sheet read again (ReadRoomsResults) and handed to
// the owner's thread. Nothing ever waits for the server on the owner's
// thread; a server away is said in the reading's problem and tried again.
#include "rooms/RoomsResults.h"

#include <QObject>
#include <QString>

#include <memory>

class RoomsWatcher : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int pollMs = 250;
        int connectMs = 10000;
        int statementMs = 30000;
        int retryMs = 2000;
    };
    RoomsWatcher(QString conninfo, Timing timing, QObject* parent = nullptr);
    explicit RoomsWatcher(QString conninfo, QObject* parent = nullptr);
    // Ends the thread (a moment at most; a call that cannot be cut short is
    // left to end on its own).
    ~RoomsWatcher() override;

    // Starts the thread (once): a first reading at once.
    void Start();

signals:
    // On the owner's thread: a new reading (its problem set when the
    // server could not be read).
    void Read(std::shared_ptr<const RoomsReading> reading);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
};
