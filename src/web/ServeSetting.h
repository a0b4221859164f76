#pragma once
// Whether and where the live web view listens: `--serve [ADDRESS:]PORT`
// and `--serve-key KEY` on the command line, else section Web of timer.ini
// (Listen=ADDRESS:PORT, Key=KEY), read once at start. Off when neither
// names an address.
//
// With no address only this machine can connect (127.0.0.1 and ::1);
// "localhost" means the same. Any other address must be written as an IP
// address (IPv6 in brackets: [::1]:8080); 0.0.0.0 opens the view to every
// IPv4 network of the machine, [::] to every network.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

class IniFile;

inline const QString WebSection = QStringLiteral("Web");

struct ServeSetting {
    bool on = false;
    QList<QHostAddress> hosts; // the addresses to listen on
    quint16 port = 0;
    QByteArray key; // empty: no key asked
    QString listen; // the address as given, for messages
    QString error;  // not empty: the setting names an address that cannot be read
};

// Reads "[ADDRESS:]PORT" into hosts and port; false with a reason in error.
bool ParseListen(const QString& text, QList<QHostAddress>& hosts, quint16& port, QString& error);

// The command line (the program's arguments, the program's name first)
// wins over the file; a key from either applies to the address.
ServeSetting ReadServeSetting(const QStringList& arguments, const IniFile* ini);

// The address to open in a browser, e.g. http://127.0.0.1:8080/.
QString ViewUrl(const QHostAddress& host, quint16 port);
