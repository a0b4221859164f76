#pragma once
// The live, read-only web view of the board. Off until listen() is called;
// then it answers, on the addresses it was given only:
//   GET /             the page: every visible group with its number and
//                     its time in the board's colours, kept live
//   GET /api/board    BoardJson at the moment of the request
//   GET /api/results  the results as setResults last gave them (the results
//                     sheet's rows of the current contest), else
//                     ResultsJson of the stops of this run
//   GET /events       Server-Sent Events: the board's JSON at once, again
//                     whenever a group changes, and every heartbeat; the
//                     page counts on from elapsed_ms by itself
// HEAD for each of them; any other method 405, any other path 404. With a
// key, a request without it (?key=KEY, an X-Kelvo-Key header or
// Authorization: Bearer KEY) gets 403. Nothing on the network can change a
// group.
//
// GNU libmicrohttpd does the HTTP on a thread of its own per address
// (epoll): it parses the requests, answers malformed ones itself (400), and
// answers a request line or headers that do not fit a connection's memory
// (Limits::connectionMemory) with 414 or 431. On top of it: a cap on open
// connections (those past it are closed at once), an idle time-out, no
// request body taken. The GUI thread only hands over a copy of the groups
// when one changes (a few microseconds) and wakes the waiting event
// streams; it never waits for a client.
#include "settings/BoardColors.h"
#include "web/BoardJson.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

class BoardModel;
struct LiveHub;
struct MHD_Daemon;

class LiveView : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int maxConnections = 512;         // open at once, over all addresses; the rest are closed
        int idleTimeoutS = 30;            // a connection that neither sends nor takes anything is closed
        int connectionMemory = 32 * 1024; // request line and headers must fit; the answer is written through it
        int heartbeatMs = 10000;          // every open page is sent the board again (and a dead one found)
    };

    // Follows the model from now on; colours as the board shows them.
    LiveView(const BoardModel& model, const BoardColors& colors, QObject* parent = nullptr);
    ~LiveView() override;

    // Opens every address on port (0: one the system picks, the same for
    // all); false, with nothing left open, when one cannot be opened (see
    // errorString). key: what every request must carry; empty for none.
    bool listen(const QList<QHostAddress>& hosts, quint16 port, const QByteArray& key, const Limits& limits);
    bool listen(const QList<QHostAddress>& hosts, quint16 port, const QByteArray& key = {})
    {
        return listen(hosts, port, key, Limits());
    }
    void close();

    bool isListening() const { return !m_daemons.isEmpty(); }
    quint16 port() const { return m_port; }
    // The addresses listened on (::1 is left out on a system without IPv6
    // when 127.0.0.1 is there too).
    QList<QHostAddress> addresses() const { return m_addresses; }
    QString errorString() const { return m_error; }
    // Connections open now, over all addresses.
    int connections() const;
    // The stops told by the model since this view was made.
    QList<Group> stops() const;
    // From now on /api/results answers json (and no longer the stops of
    // this run), until it is given again.
    void setResults(const QByteArray& json);

private:
    void publish();
    void recordStop(int slot);

    const BoardModel& m_model;
    std::shared_ptr<LiveHub> m_hub;
    QList<MHD_Daemon*> m_daemons;
    QList<int> m_sockets;
    quint16 m_port = 0;
    QList<QHostAddress> m_addresses;
    QString m_error;
    QTimer m_heartbeat;
    QList<Group> m_stops;
    bool m_resultsGiven = false;
};
