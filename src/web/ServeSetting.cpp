#include "web/ServeSetting.h"

#include "system/IniFile.h"

namespace {
QString optionValue(const QStringList& arguments, const QString& name, bool& given, bool& missing)
{
    QString value;
    const QString withValue = name + QLatin1Char('=');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == name) {
            given = true;
            missing = i + 1 >= arguments.size();
            value = missing ? QString() : arguments[++i];
        } else if (a.startsWith(withValue)) {
            given = true;
            missing = false;
            value = a.mid(withValue.size());
        }
    }
    return value;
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
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":")) {
            error = QStringLiteral("地址 %1 应写作 [IPv6地址]:端口").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.contains(QLatin1Char(':'))) {
            error = QStringLiteral("IPv6 地址要写在方括号里，例如 [::1]:%1").arg(portText);
            return false;
        }
    }
    bool ok = false;
    const uint p = portText.toUInt(&ok, 10);
    if (!ok || p < 1 || p > 65535 || portText.startsWith(QLatin1Char('+'))) {
        error = QStringLiteral("“%1”中没有 1 到 65535 之间的端口号").arg(text);
        return false;
    }
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        hosts = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    } else {
        QHostAddress address;
        if (!address.setAddress(host) || !address.scopeId().isEmpty()) {
            error = QStringLiteral("“%1”不是 IP 地址").arg(host);
            return false;
        }
        hosts = {address};
    }
    port = quint16(p);
    return true;
}

ServeSetting ReadServeSetting(const QStringList& arguments, const IniFile* ini)
{
    ServeSetting s;
    bool serveGiven = false, serveMissing = false, keyGiven = false, keyMissing = false;
    const QString serve = optionValue(arguments, QStringLiteral("--serve"), serveGiven, serveMissing);
    const QString key = optionValue(arguments, QStringLiteral("--serve-key"), keyGiven, keyMissing);
    if (serveGiven) {
        s.listen = serve;
    } else if (ini) {
        s.listen = ini->ReadString(WebSection, QStringLiteral("Listen"), QString()).trimmed();
    }
    if (keyGiven)
        s.key = key.toUtf8();
    else if (ini)
        s.key = ini->ReadString(WebSection, QStringLiteral("Key"), QString()).trimmed().toUtf8();

    if (serveMissing) {
        s.on = true;
        s.error = QStringLiteral("--serve 后面要写端口，例如 --serve 8080");
        return s;
    }
    if (s.listen.isEmpty())
        return s; // off
    s.on = true;
    if (keyMissing) {
        s.error = QStringLiteral("--serve-key 后面要写密钥");
        return s;
    }
    ParseListen(s.listen, s.hosts, s.port, s.error);
    return s;
}

QString ViewUrl(const QHostAddress& host, quint16 port)
{
    const QString h = host.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
        : host.toString();
    return QStringLiteral("http://%1:%2/").arg(h).arg(port);
}
