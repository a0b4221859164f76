#pragma once
// One wake-up source for all the running labels of a thread. Each label
// holds an Alarm, armed for the clock reading at which its next second
// begins; the ticker keeps every armed alarm in order of that reading and
// runs one timer for the earliest (see WakeTimer: on the real clock it
// wakes at the reading itself). When it fires, it serves in the
// same wake-up every alarm due within kGatherNs of the earliest, so it is
// armed for the latest of those: no alarm is ever served before its own
// reading, and none later than kGatherNs plus the event loop's own delay.
// With nothing armed the timer is off: an idle board never wakes.
//
// There is one ticker per thread and clock, made when the first alarm on
// that clock is made in that thread and gone with the last one.
#include "system/Clock.h"
#include "system/WakeTimer.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class SecondTicker {
public:
    // Alarms due this close after the earliest are served with it.
    static constexpr qint64 kGatherNs = 3000000;

    class Alarm {
    public:
        Alarm(Clock& clock, std::function<void()> onDue);
        ~Alarm();
        Alarm(const Alarm&) = delete;
        Alarm& operator=(const Alarm&) = delete;

        // Armed for the clock reading dueNs (again, if it was armed).
        void start(qint64 dueNs);
        void stop();
        bool isActive() const { return m_active; }
        qint64 dueNs() const { return m_dueNs; }
        // Milliseconds from now to the reading it is armed for, rounded up.
        int msLeft() const;
        // As QTimer has it: msLeft(), or -1 when not armed.
        int remainingTime() const { return m_active ? msLeft() : -1; }

        const SecondTicker& ticker() const { return *m_ticker; }

    private:
        friend class SecondTicker;
        std::shared_ptr<SecondTicker> m_ticker;
        std::function<void()> m_onDue;
        std::multimap<qint64, Alarm*>::iterator m_at;
        qint64 m_dueNs = 0;
        bool m_active = false;
    };

    explicit SecondTicker(Clock& clock);
    ~SecondTicker();
    SecondTicker(const SecondTicker&) = delete;
    SecondTicker& operator=(const SecondTicker&) = delete;

    // The ticker of this thread for this clock.
    static std::shared_ptr<SecondTicker> of(Clock& clock);

    Clock& clock() const { return m_clock; }
    // Alarms armed now.
    int armed() const { return int(m_due.size()); }
    // Its one timer: on exactly while some alarm is armed.
    const WakeTimer& timer() const { return m_timer; }
    // Times it woke and served at least one alarm since it was made.
    qint64 wakeUps() const { return m_wakeUps; }

    // Functions run when a wake-up begins serving its alarms and when it
    // has served them all (the widgets paint what the alarms changed there,
    // in one pass). Set once, for every ticker; null for none.
    using WakeHook = void (*)();
    static void setWakeHooks(WakeHook begins, WakeHook ends);

    // What its timer does: serves every alarm due by now (each once, in
    // order of their readings; an alarm that a served one stops is not
    // served), then arms the timer for what is left.
    void serveDue();

private:
    void add(Alarm* a, qint64 dueNs);
    void remove(Alarm* a);
    void rearm();

    Clock& m_clock;
    WakeTimer m_timer;
    std::multimap<qint64, Alarm*> m_due;
    std::vector<Alarm*> m_serving; // taken off m_due, their turn not yet come
    bool m_inWake = false;
    qint64 m_armedForNs = 0;
    qint64 m_wakeUps = 0;
};
