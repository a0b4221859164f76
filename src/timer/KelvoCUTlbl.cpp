/*
 * Counts a group's used seconds upward and shows them as m:ss, moving from waiting to timing
 * (Start), to stopped (Stop) and back to waiting at 0:00 (Reset). While timing, m_count holds a
 * clock reading paired with a second count. Each tick reads the count from m_count and arms FTimer
 * for the next whole second from the same reading, so a late tick skips no second. Changes to the
 * count while timing rebase m_count at the current reading.
 */
#include "timer/KelvoCUTlbl.h"

#include <iterator>

tKelvoCUTlbl::tKelvoCUTlbl(QWidget* owner, Clock& clock)
    : AALabel(owner), FTimer(clock, [this] { TimerTick(); }), m_clock(clock)
{
    ShowTime();
    FTimer.stop();
    FUsedSec = 0;
    FStatus = kelvoWait;
    SetFontColor(ToQColor(FStandColor));
}

tKelvoCUTlbl::~tKelvoCUTlbl()
{
    FTimer.stop();
}

// The value is widened to 64 bits before negating, so even the most negative qint32 has a
// magnitude. Example: -75 gives s 15 and m 1, written backwards as 5, 1, ':', 1, '-', and read
// forward as "-1:15". Minutes always take at least one digit. The longest result has twelve
// characters and fits the 16-slot buffer.
QString tKelvoCUTlbl::FormatTime(qint32 seconds)
{
    // Built right to left in a small buffer: this runs every second.
    const qint64 magnitude = seconds < 0 ? -qint64(seconds) : qint64(seconds);
    const qint64 s = magnitude % 60;
    qint64 m = magnitude / 60;
    char16_t buffer[16];
    char16_t* at = std::end(buffer);
    *--at = char16_t(u'0' + s % 10);
    *--at = char16_t(u'0' + s / 10);
    *--at = u':';
    do {
        *--at = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m > 0);
    if (seconds < 0)
        *--at = u'-';
    return QString(reinterpret_cast<const QChar*>(at), std::end(buffer) - at);
}

void tKelvoCUTlbl::ShowTime()
{
    SetCaption(FormatTime(FUsedSec));
}

// Pairs the current FUsedSec with this clock reading. Every caller arms the timer afterwards when
// it needs ticks.
void tKelvoCUTlbl::rebase()
{
    m_count.startAt(m_clock.nowNs(), FUsedSec);
}

// Only while timing; in any other state FUsedSec is left as it was set.
void tKelvoCUTlbl::catchUp()
{
    if (FStatus != kelvoTiming)
        return;
    FUsedSec = m_count.countAt(m_clock.nowNs());
}

void tKelvoCUTlbl::armForNextSecond()
{
    FTimer.start(m_count.nextSecondNs(m_clock.nowNs())); // never a second early
}

void tKelvoCUTlbl::TimerTick()
{
    if (FStatus != kelvoTiming)
        return;
    // One reading for the count and the next alarm, so no second slips
    // between the two.
    const qint64 now = m_clock.nowNs();
    FUsedSec = m_count.countAt(now);
    ShowTime();
    FTimer.start(m_count.nextSecondNs(now));
}

void tKelvoCUTlbl::Start()
{
    if (FStatus != kelvoWait)
        return;
    rebase();
    armForNextSecond();
    FStatus = kelvoTiming;
    SetAnnounceChanges(false); // the time is read on demand while counting
    SetFontColor(ToQColor(FTimingColor));
    DoStart();
}

// Counts from an earlier clock reading. After Start, the count is based at startNs with zero
// seconds, and TimerTick at once shows the seconds already passed and re-arms. A label that is not
// waiting is left as it is.
void tKelvoCUTlbl::StartFrom(qint64 startNs)
{
    Start();
    if (FStatus != kelvoTiming)
        return;
    m_count.startAt(startNs, 0);
    TimerTick();
}

void tKelvoCUTlbl::Stop()
{
    catchUp(); // the exact whole seconds at this moment, even if a tick is late
    ShowTime();
    FTimer.stop();
    SetFontColor(ToQColor(FStandColor));
    // Set only after catchUp, which reads the count only while timing.
    FStatus = kelvoStop;
    SetAnnounceChanges(true);
    AnnounceCaption(); // the final time
}

void tKelvoCUTlbl::Reset()
{
    FTimer.stop(); // a waiting label never ticks
    FStatus = kelvoWait;
    FUsedSec = 0;
    SetAnnounceChanges(true);
    SetCaption(QStringLiteral("0:00"));
    SetFontColor(ToQColor(FStandColor));
    DoReset();
}

void tKelvoCUTlbl::SetStandMin(qint32 v)
{
    if (v == FStandMin)
        return;
    FStandMin = v;
    ShowTime();
}

void tKelvoCUTlbl::SetStandSec(qint32 v)
{
    if (v == FStandSec)
        return;
    FStandSec = v;
    ShowTime();
}

// The count is first brought up to now, so v is compared with the true current seconds. While
// timing, the count is then rebased at v from this moment and the alarm is re-armed for its next
// second.
void tKelvoCUTlbl::SetUsedSec(qint32 v)
{
    catchUp();
    if (v == FUsedSec)
        return;
    FUsedSec = v;
    ShowTime();
    if (FStatus == kelvoTiming) {
        rebase();
        armForNextSecond();
    }
}

void tKelvoCUTlbl::SetGroup(qint32 v)
{
    FGroup = v;
}

// Shown at once only while waiting; a stopped label takes the new colour at the next Reset.
void tKelvoCUTlbl::SetStandColor(Color c)
{
    FStandColor = c;
    if (FStatus == kelvoWait)
        SetFontColor(ToQColor(FStandColor));
}

void tKelvoCUTlbl::SetTimingColor(Color c)
{
    FTimingColor = c;
}

void tKelvoCUTlbl::DoStart()
{
    if (OnStart)
        OnStart(this);
}

void tKelvoCUTlbl::DoPause()
{
    if (OnPause)
        OnPause(this);
}

void tKelvoCUTlbl::DoContinue()
{
    if (OnContinue)
        OnContinue(this);
}

void tKelvoCUTlbl::DoStop()
{
    if (OnStop)
        OnStop(this);
}

void tKelvoCUTlbl::DoReset()
{
    if (OnReset)
        OnReset(this);
}
