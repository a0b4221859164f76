#pragma once
// Whether and where the live web view listens: `--serve [ADDRESS:]PORT`,
// `--serve-key KEY` and `--serve-hosts NAME,...` on the command line, else
// section Web of timer.ini (Listen=ADDRESS:PORT, Key=KEY, Hosts=NAME,...),
// read once at start. Off when neither names an address.
//
// With no address only this machine can connect (127.0.0.1 and ::1);
// "localhost" means the same. Any other address must be written as an IP
// address (IPv6 in brackets: [::1]:8080); 0.0.0.0 opens the view to every
// IPv4 network of the machine, [::] to every network.
//
// A key has at least MinKeyLength characters: an empty or shorter one is
// refused (keyError), and the program does not start. An empty Key= in the
// file is no key. Hosts names what a browser may be given besides the
// addresses and localhost (a name of this machine in the room's DNS).
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

class IniFile;

inline const QString WebSection = QStringLiteral("Web");
constexpr int MinKeyLength = 8;

struct ServeSetting {
    bool on = false;
    QList<QHostAddress> hosts; // the addresses to listen on
    quint16 port = 0;
    QByteArray key;        // empty: no key asked
    QString keyFile;       // the file the key came from; empty when from the command line or none
    QStringList hostNames; // besides the addresses and localhost
    QString listen;        // the address as given, for messages
    QString error;         // not empty: the setting cannot be read; the view stays off
    QString keyError;      // not empty: the key is refused (one sentence); the program does not start
};

// Reads "[ADDRESS:]PORT" into hosts and port; false with a reason in error.
bool ParseListen(const QString& text, QList<QHostAddress>& hosts, quint16& port, QString& error);

// The command line (the program's arguments, the program's name first)
// wins over the file, setting by setting.
ServeSetting ReadServeSetting(const QStringList& arguments, const IniFile* ini);

// The address to open in a browser, e.g. http://127.0.0.1:8080/, with
// ?key=KEY when there is a key.
QString ViewUrl(const QHostAddress& host, quint16 port, const QByteArray& key = {});

// The addresses people can open for a view listening on listened: each one
// as it is, and for 0.0.0.0 ([::]) each of the machine's IPv4 (and IPv6)
// addresses, loopback first; link-local IPv6 ones are left out (a browser
// needs the network card's name with them).
QStringList OpenableUrls(const QList<QHostAddress>& listened, quint16 port, const QByteArray& key,
                         const QList<QHostAddress>& machineAddresses);

// Whether machines other than this one can connect.
bool ReachableFromNetwork(const QList<QHostAddress>& listened);
