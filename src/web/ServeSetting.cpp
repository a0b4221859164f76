/*
 * Turns the web view's settings into a ServeSetting and builds the URLs a user can open. The
 * settings come from the command line (--serve, --serve-key, --serve-hosts), and for each option
 * not given, from the [Web] section of an ini file. ReadServeSetting checks in this order: a
 * --serve with no value, whether serving is on at all, the key's length (recorded in keyError
 * without stopping), the host names, and last the listen text through ParseListen, which fills
 * hosts, port and error. OpenableUrls expands wildcard listen addresses into the machine's own
 * addresses, loopback first, and ViewUrl formats each one with the key.
 */
#include "web/ServeSetting.h"

#include "common/CommandLine.h"
#include "system/FileName.h"
#include "system/IniFile.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
// A host name as DNS has them: letters, digits, hyphens, dots.
bool isHostName(const QString& name)
{
    // 253 characters is the DNS limit for a whole name; single labels are not measured.
    if (name.isEmpty() || name.size() > 253 || name.startsWith(QLatin1Char('.')))
        return false;
    // Only ASCII letters and digits count: isLetterOrNumber on its own would also let through
    // letters of other scripts, such as Chinese characters.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            return false;
    return true;
}

bool isLinkLocal(const QHostAddress& a)
{
    // fe80::/10 is the IPv6 link-local range; IPv4 addresses never match here.
    return a.protocol() == QAbstractSocket::IPv6Protocol && a.isInSubnet(QHostAddress(QStringLiteral("fe80::")), 10);
}
} // namespace

bool ParseListen(const QString& given, QList<QHostAddress>& hosts, quint16& port, QString& error)
{
    const QString text = given.trimmed();
    hosts.clear();
    port = 0;
    QString host;
    QString portText = text;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // A colon must follow the closing bracket, so "[::1]" alone is refused; the port is
        // whatever comes after that colon.
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":")) {
            error = QStringLiteral("地址 %1 应写作 [IPv6地址]:端口").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        // Splitting at the last colon leaves colons in the host of an unbracketed IPv6 address;
        // refusing it keeps its last group from being read as the port.
        if (host.contains(QLatin1Char(':'))) {
            error = QStringLiteral("IPv6 地址要写在方括号里，例如 [::1]:%1").arg(portText);
            return false;
        }
    }
    bool ok = false;
    const uint p = portText.toUInt(&ok, 10);
    // Port 0 is refused, so the system-picked port that listen() offers cannot be asked for from
    // here.
    if (!ok || p < 1 || p > 65535 || portText.startsWith(QLatin1Char('+'))) {
        error = QStringLiteral("“%1”中没有 1 到 65535 之间的端口号").arg(text);
        return false;
    }
    // A bare port or localhost listens on both loopback addresses.
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        hosts = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    } else {
        QHostAddress address;
        // An address carrying a zone, such as fe80::1%eth0, is refused as not an IP address.
        if (!address.setAddress(host) || !address.scopeId().isEmpty()) {
            error = QStringLiteral("“%1”不是 IP 地址").arg(host);
            return false;
        }
        if (isLinkLocal(address)) {
            error = QStringLiteral("“%1”是链路本地地址，浏览器打不开：请用本机的其他地址").arg(host);
            return false;
        }
        hosts = {address};
    }
    port = quint16(p);
    return true;
}

ServeSetting ReadServeSetting(const QStringList& arguments, const IniFile* ini)
{
    // A ServeSetting with on set to true can still carry an error: on only says that serving was
    // asked for.
    ServeSetting s;
    bool serveGiven = false, serveMissing = false, keyGiven = false, keyMissing = false, namesGiven = false,
         namesMissing = false;
    const QString serve = OptionValue(arguments, QStringLiteral("--serve"), serveGiven, serveMissing);
    const QString key = OptionValue(arguments, QStringLiteral("--serve-key"), keyGiven, keyMissing);
    const QString names = OptionValue(arguments, QStringLiteral("--serve-hosts"), namesGiven, namesMissing);
    const auto fromFile = [&](const char* name) {
        // ini may be null; every setting then falls back to empty.
        return ini ? ini->ReadString(WebSection, QLatin1String(name), QString()).trimmed() : QString();
    };
    s.listen = serveGiven ? serve : fromFile("Listen");
    if (keyGiven) {
        s.key = key.toUtf8();
    } else if (const QString k = fromFile("Key"); !k.isEmpty()) {
        s.key = k.toUtf8();
        s.keyFile = ini->FileName();
    }
    const QString nameList = namesGiven ? names : fromFile("Hosts");

    if (serveMissing) {
        s.on = true;
        s.error = QStringLiteral("--serve 后面要写端口，例如 --serve 8080");
        return s;
    }
    if (s.listen.isEmpty())
        return s; // off
    s.on = true;

    // A key asked for but too weak would open the results to anyone who
    // guesses it: nothing starts.
    const qsizetype length = QString::fromUtf8(s.key).toUcs4().size();
    // keyError is recorded but reading goes on, so host-name and listen errors are still found.
    if (keyMissing)
        s.keyError = QStringLiteral("--serve-key needs a key of at least %1 characters after it").arg(MinKeyLength);
    else if (keyGiven && length == 0)
        s.keyError = QStringLiteral("the key given with --serve-key is empty, and a key needs at least %1 characters")
                         .arg(MinKeyLength);
    else if (length > 0 && length < MinKeyLength)
        s.keyError =
            QStringLiteral("the key %1 is %2 long, and a key needs at least %3 characters")
                .arg(s.keyFile.isEmpty() ? QStringLiteral("given with --serve-key")
                                         : QStringLiteral("in [Web] Key= of %1").arg(DisplayFileName(s.keyFile)))
                .arg(length == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(length))
                .arg(MinKeyLength);

    if (namesMissing) {
        s.error = QStringLiteral("--serve-hosts 后面要写主机名，例如 --serve-hosts timer.lan");
        return s;
    }
    for (const QString& part : nameList.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        if (QHostAddress a; !a.setAddress(part) && !isHostName(part)) {
            s.error = QStringLiteral("“%1”不是主机名").arg(part);
            return s;
        }
        s.hostNames << part;
    }
    // ParseListen's result is not checked: on failure s.error carries its message and hosts stays
    // empty.
    ParseListen(s.listen, s.hosts, s.port, s.error);
    return s;
}

QString ViewUrl(const QHostAddress& host, quint16 port, const QByteArray& key)
{
    const QString h = host.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
        : host.toString();
    QString url = QStringLiteral("http://%1:%2/").arg(h).arg(port);
    // The key is percent-encoded so characters such as & or spaces survive in the query.
    if (!key.isEmpty())
        url += QStringLiteral("?key=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(key)));
    return url;
}

QStringList OpenableUrls(const QList<QHostAddress>& listened, quint16 port, const QByteArray& key,
                         const QList<QHostAddress>& machineAddresses)
{
    // The IPv4 wildcard expands to the machine's IPv4 addresses only, the IPv6 wildcard to all of
    // them, loopback ones first. Null, link-local and repeated addresses are skipped, so each URL
    // appears once, in the order first seen.
    QList<QHostAddress> open;
    const auto add = [&open](const QHostAddress& a) {
        if (!a.isNull() && !isLinkLocal(a) && !open.contains(a))
            open << a;
    };
    for (const QHostAddress& l : listened) {
        const bool any4 = l == QHostAddress(QHostAddress::AnyIPv4);
        const bool any6 = l == QHostAddress(QHostAddress::AnyIPv6);
        if (!any4 && !any6) {
            add(l);
            continue;
        }
        // The zone after % is cut off before the address is rebuilt.
        for (const bool loopback : {true, false})
            for (const QHostAddress& a : machineAddresses)
                if (a.isLoopback() == loopback && (any6 || a.protocol() == QAbstractSocket::IPv4Protocol))
                    add(QHostAddress(a.toString().section(QLatin1Char('%'), 0, 0)));
    }
    QStringList urls;
    for (const QHostAddress& a : std::as_const(open))
        urls << ViewUrl(a, port, key);
    return urls;
}

bool ReachableFromNetwork(const QList<QHostAddress>& listened)
{
    // Wildcard addresses are not loopback, so listening on one counts as reachable.
    for (const QHostAddress& l : listened)
        if (!l.isLoopback())
            return true;
    return false;
}
