#include "model/SecondTicker.h"

#include <algorithm>
#include <utility>

namespace {
struct Registered {
    const Clock* clock;
    std::weak_ptr<SecondTicker> ticker;
};
thread_local std::vector<Registered> t_tickers;

SecondTicker::WakeHook t_wakeBegins = nullptr;
SecondTicker::WakeHook t_wakeEnds = nullptr;

// Runs the hooks around the alarms of one wake-up.
struct WakeScope {
    WakeScope()
    {
        if (t_wakeBegins)
            t_wakeBegins();
    }
    ~WakeScope()
    {
        if (t_wakeEnds)
            t_wakeEnds();
    }
    WakeScope(const WakeScope&) = delete;
    WakeScope& operator=(const WakeScope&) = delete;
};
} // namespace

void SecondTicker::setWakeHooks(WakeHook begins, WakeHook ends)
{
    t_wakeBegins = begins;
    t_wakeEnds = ends;
}

SecondTicker::Alarm::Alarm(Clock& clock, std::function<void()> onDue)
    : m_ticker(SecondTicker::of(clock)), m_onDue(std::move(onDue))
{
}

SecondTicker::Alarm::~Alarm()
{
    stop();
}

void SecondTicker::Alarm::start(qint64 dueNs)
{
    m_ticker->remove(this);
    m_ticker->add(this, dueNs);
}

void SecondTicker::Alarm::stop()
{
    m_ticker->remove(this);
}

int SecondTicker::Alarm::msLeft() const
{
    const qint64 left = m_dueNs - m_ticker->clock().nowNs();
    return left <= 0 ? 0 : int((left + 999999) / 1000000);
}

SecondTicker::SecondTicker(Clock& clock) : m_clock(clock), m_timer(clock)
{
    QObject::connect(&m_timer, &WakeTimer::timeout, &m_timer, [this] { serveDue(); });
}

SecondTicker::~SecondTicker()
{
    std::erase_if(t_tickers, [this](const Registered& r) { return r.ticker.expired() || r.clock == &m_clock; });
}

std::shared_ptr<SecondTicker> SecondTicker::of(Clock& clock)
{
    for (const Registered& r : t_tickers)
        if (r.clock == &clock)
            if (auto t = r.ticker.lock())
                return t;
    auto t = std::make_shared<SecondTicker>(clock);
    t_tickers.push_back({&clock, t});
    return t;
}

void SecondTicker::add(Alarm* a, qint64 dueNs)
{
    a->m_dueNs = dueNs;
    a->m_at = m_due.emplace(dueNs, a);
    a->m_active = true;
    rearm();
}

void SecondTicker::remove(Alarm* a)
{
    if (!a->m_active)
        return;
    a->m_active = false;
    if (a->m_at != m_due.end()) {
        m_due.erase(a->m_at);
        a->m_at = m_due.end();
    } else {
        // Taken off for the wake-up under way: its turn is cancelled.
        std::replace(m_serving.begin(), m_serving.end(), a, static_cast<Alarm*>(nullptr));
    }
    rearm();
}

void SecondTicker::serveDue()
{
    const qint64 now = m_clock.nowNs();
    m_inWake = true;
    const auto end = m_due.upper_bound(now);
    for (auto it = m_due.begin(); it != end; ++it) {
        it->second->m_at = m_due.end();
        m_serving.push_back(it->second);
    }
    m_due.erase(m_due.begin(), end);
    if (!m_serving.empty())
        ++m_wakeUps;
    // Each is taken off the list before it is served, so an alarm that a
    // served one stops or destroys is skipped. The hooks let what they
    // change on screen be painted at the end, in one pass, before going
    // back to sleep.
    const WakeScope scope;
    for (size_t i = 0; i < m_serving.size(); ++i) {
        Alarm* a = std::exchange(m_serving[i], nullptr);
        if (!a)
            continue;
        a->m_active = false;
        a->m_onDue();
    }
    m_serving.clear();
    m_inWake = false;
    m_armedForNs = 0;
    rearm();
}

void SecondTicker::rearm()
{
    if (m_inWake)
        return; // done once, when the wake-up is over
    if (m_due.empty()) {
        m_timer.stop();
        return;
    }
    // The latest reading among the alarms due within kGatherNs of the first.
    const qint64 first = m_due.begin()->first;
    const qint64 at = std::prev(m_due.upper_bound(first + kGatherNs))->first;
    if (m_timer.isActive() && at == m_armedForNs)
        return;
    m_armedForNs = at;
    m_timer.startAt(at);
}
