#pragma once
// A single-shot wake-up at a reading of a Clock, never before it.
//
// On the real clock it is a kernel timer on that same clock (a timerfd
// watched by the event loop), so the thread wakes within a fraction of a
// millisecond of the reading, and also after the machine was suspended.
// On any other clock (the ones tests move by hand), or where no kernel
// timer can be had, it is a precise Qt timer armed for the whole
// milliseconds left, rounded up: a millisecond or two late, never early.
#include "system/Clock.h"

#include <QObject>
#include <QTimer>

class QSocketNotifier;

class WakeTimer : public QObject {
    Q_OBJECT
public:
    explicit WakeTimer(Clock& clock, QObject* parent = nullptr);
    ~WakeTimer() override;
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    // Armed for the clock reading dueNs, in place of any earlier arming.
    void startAt(qint64 dueNs);
    void stop();
    bool isActive() const { return m_active; }
    qint64 dueNs() const { return m_dueNs; }
    // The whole milliseconds from arming to the reading, rounded up: what
    // a millisecond timer is armed for.
    int interval() const { return m_intervalMs; }
    Qt::TimerType timerType() const { return Qt::PreciseTimer; }
    // True when it wakes at the reading itself (a kernel timer on the
    // clock), false when at the millisecond after it.
    bool toTheNanosecond() const { return m_fd >= 0; }

signals:
    void timeout();

private:
    void onKernelTimer();

    Clock& m_clock;
    int m_fd = -1;                         // the kernel timer, or -1
    QSocketNotifier* m_notifier = nullptr; // watches m_fd
    QTimer m_fallback;                     // without a kernel timer
    qint64 m_dueNs = 0;
    int m_intervalMs = 0;
    bool m_active = false;
};
