/*
 * Implements the label's states. Start moves Waiting to Counting, Stop or StopAt move to Stopped,
 * and Reset returns to Waiting. While counting, m_count turns clock readings into whole seconds
 * from a base that rebase sets. TimerTick reads that count, shows it and re-arms FTimer for the
 * next second boundary. Setters that change the count while counting call catchUp first and rebase
 * after, so counting continues from the new value on the same clock.
 */
#include "widgets/CountUpLabel.h"
#include "widgets/ScreenColor.h"

CountUpLabel::CountUpLabel(QWidget* owner, Clock& clock)
    : AALabel(owner), FTimer(clock, [this] { TimerTick(); }), m_clock(clock)
{
    ShowTime();
    FTimer.stop();
    FUsedSec = 0;
    FStatus = CountUpStatus::Waiting;
    SetFontColor(ToQColor(FStandColor));
}

CountUpLabel::~CountUpLabel()
{
    FTimer.stop();
}

void CountUpLabel::ShowTime()
{
    SetCaption(FormatTime(FUsedSec));
}

void CountUpLabel::rebase()
{
    // The current FUsedSec becomes the count at this instant, and later countAt calls measure from
    // here.
    m_count.startAt(m_clock.nowNs(), FUsedSec);
}

void CountUpLabel::catchUp()
{
    if (FStatus != CountUpStatus::Counting)
        return;
    // Outside Counting, FUsedSec already holds the value that was stopped at or set.
    FUsedSec = m_count.countAt(m_clock.nowNs());
}

void CountUpLabel::armForNextSecond()
{
    FTimer.start(m_count.nextSecondNs(m_clock.nowNs())); // never a second early
}

void CountUpLabel::TimerTick()
{
    if (FStatus != CountUpStatus::Counting)
        return;
    // One reading for the count and the next alarm, so no second slips
    // between the two.
    const qint64 now = m_clock.nowNs();
    FUsedSec = m_count.countAt(now);
    ShowTime();
    showCountingColor();
    FTimer.start(m_count.nextSecondNs(now));
}

void CountUpLabel::showCountingColor()
{
    SetFontColor(ToQColor(Over() ? FOverColor : FTimingColor));
}

void CountUpLabel::SetOverTime(qint32 limitSeconds, Color overColor)
{
    // A negative limit clamps to 0, which means no limit. While counting, the colour is recomputed
    // at once from the up-to-date count.
    FOverLimit = qMax(0, limitSeconds);
    FOverColor = overColor;
    if (FStatus == CountUpStatus::Counting) {
        catchUp();
        ShowTime();
        showCountingColor();
    }
}

void CountUpLabel::Start()
{
    if (FStatus != CountUpStatus::Waiting)
        return;
    // Rebase comes before arming, because nextSecondNs depends on the new base. The status is set
    // before showCountingColor because Over() is false unless Counting.
    rebase();
    armForNextSecond();
    FStatus = CountUpStatus::Counting;
    SetAnnounceChanges(false); // the time is read on demand while counting
    showCountingColor();
    DoStart();
}

void CountUpLabel::StartFrom(qint64 startNs)
{
    Start();
    if (FStatus != CountUpStatus::Counting)
        return;
    // Start based the count on now. Here it is replaced by a base of 0 at startNs, so the
    // TimerTick below shows the elapsed time at once: with startNs 90 s ago it shows 1:30 and arms
    // for the next boundary.
    m_count.startAt(startNs, 0);
    TimerTick();
}

void CountUpLabel::Stop()
{
    catchUp(); // the exact whole seconds at this moment, even if a tick is late
    StopAt(FUsedSec);
}

void CountUpLabel::StopAt(qint32 seconds)
{
    FUsedSec = seconds;
    ShowTime();
    FTimer.stop();
    SetFontColor(ToQColor(FStandColor));
    FStatus = CountUpStatus::Stopped;
    SetAnnounceChanges(true);
    AnnounceCaption(); // the final time
}

void CountUpLabel::Reset()
{
    FTimer.stop(); // a waiting label never ticks
    FStatus = CountUpStatus::Waiting;
    FUsedSec = 0;
    SetAnnounceChanges(true);
    SetCaption(QStringLiteral("0:00"));
    SetFontColor(ToQColor(FStandColor));
    DoReset();
}

void CountUpLabel::SetStandMin(qint32 v)
{
    if (v == FStandMin)
        return;
    FStandMin = v;
    ShowTime();
}

void CountUpLabel::SetStandSec(qint32 v)
{
    if (v == FStandSec)
        return;
    FStandSec = v;
    ShowTime();
}

void CountUpLabel::SetUsedSec(qint32 v)
{
    // Comparing against the clock-current count, not the last ticked one, decides whether a rebase
    // is needed.
    catchUp();
    if (v == FUsedSec)
        return;
    FUsedSec = v;
    ShowTime();
    if (FStatus == CountUpStatus::Counting) {
        // Counting restarts from v as of now, and the alarm moves to v's next whole second.
        rebase();
        armForNextSecond();
        showCountingColor();
    }
}

void CountUpLabel::SetGroup(qint32 v)
{
    FGroup = v;
}

void CountUpLabel::SetStandColor(Color c)
{
    FStandColor = c;
    // While counting, the timing or over colour stays in place.
    if (FStatus == CountUpStatus::Waiting)
        SetFontColor(ToQColor(FStandColor));
}

void CountUpLabel::SetTimingColor(Color c)
{
    FTimingColor = c;
}

void CountUpLabel::DoStart()
{
    if (OnStart)
        OnStart(this);
}

void CountUpLabel::DoPause()
{
    if (OnPause)
        OnPause(this);
}

void CountUpLabel::DoContinue()
{
    if (OnContinue)
        OnContinue(this);
}

void CountUpLabel::DoStop()
{
    if (OnStop)
        OnStop(this);
}

void CountUpLabel::DoReset()
{
    if (OnReset)
        OnReset(this);
}
