#include "system/SystemInfo.h"

#include <QFile>

#include <unistd.h>

QString SystemInfo::bootId() const
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll().trimmed());
}

QDateTime SystemInfo::wallNow() const
{
    const QDateTime local = QDateTime::currentDateTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

qint64 SystemInfo::processId() const
{
    return qint64(::getpid());
}

qint64 SystemInfo::processStart(qint64 pid) const
{
    if (pid <= 0)
        return -1;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name (field 2) may hold blanks and parentheses: the
    // fields after it start after its last ')'. state is field 3, starttime
    // field 22.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0].size() != 1)
        return -1;
    // A process that has ended is gone, also while its parent has not yet
    // collected it (a zombie) or as it is taken away (dead).
    if (const char state = fields[0][0]; state == 'Z' || state == 'X' || state == 'x')
        return -1;
    bool ok = false;
    const qint64 start = fields[19].toLongLong(&ok);
    return ok ? start : -1;
}

bool SystemInfo::processAlive(qint64 pid, qint64 startTicks, const QString& boot) const
{
    if (pid <= 0 || boot.isEmpty() || boot != bootId())
        return false;
    const qint64 start = processStart(pid);
    return start >= 0 && start == startTicks;
}

SystemInfo& SystemInfo::real()
{
    static SystemInfo info;
    return info;
}
