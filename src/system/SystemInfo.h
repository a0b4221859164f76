#pragma once
// What the journal asks of the running system: the boot it runs in, the
// wall clock, and whether a process of an earlier run still lives. Tests
// hand in their own answers.
#include <QDateTime>
#include <QString>

class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // The kernel's identifier of this boot (/proc/sys/kernel/random/boot_id);
    // empty when it cannot be read.
    virtual QString bootId() const;
    // The wall clock now, in local time with its offset from UTC.
    virtual QDateTime wallNow() const;
    // This process's id, and when a process started (clock ticks since the
    // boot, from /proc/<pid>/stat), or -1 when there is no such process or
    // it has ended (a zombie its parent has not collected yet included).
    virtual qint64 processId() const;
    virtual qint64 processStart(qint64 pid) const;

    // Whether the process pid that started at startTicks in boot still runs.
    // Another boot, no such process, or a process that started at another
    // moment (the id was reused) all mean it is gone.
    bool processAlive(qint64 pid, qint64 startTicks, const QString& boot) const;

    // The real system.
    static SystemInfo& real();
};
