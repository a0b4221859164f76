#pragma once
// The live, read-only web view of the board. Off until listen() is called;
// then it answers, on the addresses it was given only:
//   GET /             the page: every visible group with its number and
//                     its time in the board's colours, kept live
//   GET /api/board    BoardJson at the moment of the request
//   GET /results      the hall page: the results below, ranked, kept live
//   GET /api/results  the JSON setResults last gave (the program gives the
//                     results sheet's rows of the current contest:
//                     {"contest":1,"rows":[...]}, app/WebResults.h);
//                     503 until it is given
//   GET /events       Server-Sent Events: the board's JSON at once, again
//                     whenever a group changes or the results are given
//                     anew, and every heartbeat; the page counts on from
//                     elapsed_ms by itself, the hall page reads the
//                     results again
// HEAD for each of them; any other method 405, any other path 404. Nothing
// on the network can change a group.
//
// Its doors, for every request, before anything is looked up:
// - Host must name the address the client connected to (an IP address,
//   any port), localhost, or one of setHostNames (else 421): a page from
//   elsewhere that has a name of its own resolve to this machine (DNS
//   rebinding) is not answered.
// - With a key, a request without it (?key=KEY, an X-Kelvo-Key header or
//   Authorization: Bearer KEY) gets 403; after Limits::freeKeyTries wrong
//   keys from one address, that address gets 429 for a time that doubles
//   with every further wrong key (the key is not even compared meanwhile).
// A request refused at the door has its connection closed after the
// answer; the others keep theirs (keep-alive).
//
// GNU libmicrohttpd does the HTTP on a thread of its own per address
// (epoll): it parses the requests, answers malformed ones itself (400), and
// answers a request line or headers that do not fit a connection's memory
// (Limits::connectionMemory) with 414 or 431. On top of it: a cap on open
// connections, over all and per client address (those past it are closed
// at once, so one address cannot take every place), a deadline for a
// request to arrive whole, an idle time-out, no request body taken, and a
// thread of the view's own that wakes the event streams, notices at once
// when a page that waits for the next event goes away, and closes
// connections past their deadline. The GUI thread only hands over a copy
// of the groups when one changes (a few microseconds); it never waits for
// a client.
#include "settings/BoardColors.h"
#include "web/BoardJson.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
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
        int maxPerAddress = 64;           // open at once from one client address (IPv6: one /64)
        int requestDeadlineMs = 10000;    // from the connection or the last answer to a whole request
        int idleTimeoutS = 30;            // a connection that neither sends nor takes anything is closed
        int connectionMemory = 32 * 1024; // request line and headers must fit; the answer is written through it
        int heartbeatMs = 10000;          // every open page is sent the board again
        int freeKeyTries = 5;             // wrong keys from one address before it must wait
        int keyWaitMs = 1000;             // the first wait; doubled with every further wrong key
        int keyWaitMaxMs = 300000;        // the longest wait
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

    // Names besides the address and localhost that requests may give as
    // their Host (a name of this machine in the room's DNS); from the next
    // listen on.
    void setHostNames(const QStringList& names);

    bool isListening() const { return !m_daemons.isEmpty(); }
    quint16 port() const { return m_port; }
    // The addresses listened on (::1 is left out on a system without IPv6
    // when 127.0.0.1 is there too).
    QList<QHostAddress> addresses() const { return m_addresses; }
    QString errorString() const { return m_error; }
    // Connections open now, over all addresses.
    int connections() const;
    // From now on /api/results answers json (and /results shows it),
    // until it is given again; when it differs, the open pages are sent an
    // event.
    void setResults(const QByteArray& json);

private:
    void publish();

    const BoardModel& m_model;
    std::shared_ptr<LiveHub> m_hub;
    QList<MHD_Daemon*> m_daemons;
    quint16 m_port = 0;
    QList<QHostAddress> m_addresses;
    QStringList m_hostNames;
    QString m_error;
    QTimer m_heartbeat;
};
