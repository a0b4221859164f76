#include "system/WakeTimer.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <sys/timerfd.h>
#include <unistd.h>
#endif

WakeTimer::WakeTimer(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    m_fallback.setTimerType(Qt::PreciseTimer);
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, [this] {
        m_active = false;
        emit timeout();
    });
#if defined(Q_OS_LINUX)
    const int id = clock.systemClockId();
    if (id >= 0)
        m_fd = timerfd_create(id, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WakeTimer::onKernelTimer);
    }
#endif
}

WakeTimer::~WakeTimer()
{
#if defined(Q_OS_LINUX)
    if (m_fd >= 0) {
        delete m_notifier; // before its descriptor goes
        ::close(m_fd);
    }
#endif
}

void WakeTimer::startAt(qint64 dueNs)
{
    const qint64 left = dueNs - m_clock.nowNs();
    m_dueNs = dueNs;
    m_intervalMs = left <= 0 ? 0 : int((left + 999999) / 1000000);
    m_active = true;
#if defined(Q_OS_LINUX)
    if (m_fd >= 0) {
        // An absolute reading of the same clock: no rounding, and a
        // reading already past fires at once.
        itimerspec at{};
        const qint64 when = std::max<qint64>(dueNs, 1); // zero would disarm it
        at.it_value.tv_sec = time_t(when / 1000000000);
        at.it_value.tv_nsec = long(when % 1000000000);
        if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &at, nullptr) == 0)
            return;
        // Not with a valid reading; then by the millisecond, the kernel
        // timer off.
        const itimerspec off{};
        timerfd_settime(m_fd, 0, &off, nullptr);
    }
#endif
    m_fallback.start(m_intervalMs);
}

void WakeTimer::stop()
{
    m_active = false;
#if defined(Q_OS_LINUX)
    if (m_fd >= 0) {
        const itimerspec off{};
        timerfd_settime(m_fd, 0, &off, nullptr);
    }
#endif
    m_fallback.stop();
}

void WakeTimer::onKernelTimer()
{
#if defined(Q_OS_LINUX)
    // It went off. Arming it again or stopping it clears the descriptor
    // (the kernel forgets expirations on every setting), so on the usual
    // path nothing is read: the wake-up re-arms it, or it is stopped below.
    if (!m_active || m_clock.nowNs() < m_dueNs) {
        // Re-armed or stopped since it went off (then this finds nothing).
        quint64 expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
        return;
    }
    m_active = false;
    const QPointer<WakeTimer> alive(this);
    emit timeout();
    if (alive && !m_active)
        stop();
#endif
}
