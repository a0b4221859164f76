#pragma once
// A count-up timer label: once started it counts whole seconds upward and
// shows them as m:ss in smoothed digits, in one colour while counting
// (TimingColor) and another while waiting or stopped (StandColor).
//
// The count is taken from a steady clock, not from the number of timer
// ticks: while counting, UsedSec is the count when counting began (Start,
// or the last time UsedSec was set) plus the whole seconds elapsed since
// (SecondCount). A busy GUI thread or a suspended machine never makes it
// fall behind. The label's timer only refreshes the display: it is an alarm
// on the thread's shared ticker, armed for the next whole second, so the
// shown time changes within milliseconds of each second and a board of many
// labels wakes once for all those due at about the same moment.
//
// A screen reader can read the time shown at any moment, but is not told of
// each second while the label counts (a board of counting groups would
// otherwise flood it with a change a second each); it is told the final
// time when the label stops, and the 0:00 of a reset.
#include "common/ColorValue.h"
#include "model/Group.h"
#include "model/SecondCount.h"
#include "model/SecondTicker.h"
#include "system/Clock.h"
#include "widgets/AALabel.h"

#include <functional>

enum class CountUpStatus : quint8 {
    Waiting = 0,  // idle; Start is accepted only here
    Counting = 1, // counting
    Paused = 2,   // declared; never entered
    Stopped = 3,  // stopped; Start is refused until Reset
};

using NotifyEvent = std::function<void(QObject* sender)>;

class CountUpLabel : public AALabel {
    Q_OBJECT
public:
    explicit CountUpLabel(QWidget* owner = nullptr, Clock& clock = Clock::steady());
    ~CountUpLabel() override;

    void Start();
    void Stop();
    // Stop, showing the count given (the result taken elsewhere from the
    // same clock) rather than reading the clock again.
    void StopAt(qint32 seconds);
    void Reset();
    // Start, as if it had been called when the clock read startNs (a count
    // that began before this label existed).
    void StartFrom(qint64 startNs);

    qint32 StandMin() const { return FStandMin; }
    void SetStandMin(qint32 v);
    qint32 StandSec() const { return FStandSec; }
    void SetStandSec(qint32 v);
    qint32 UsedSec() const { return FUsedSec; }
    void SetUsedSec(qint32 v);
    qint32 Group() const { return FGroup; }
    void SetGroup(qint32 v);
    Color StandColor() const { return FStandColor; }
    void SetStandColor(Color c);
    Color TimingColor() const { return FTimingColor; }
    void SetTimingColor(Color c);
    CountUpStatus Status() const { return FStatus; }

    // A time limit in whole seconds (0: none): while the count is past it,
    // the label counts in overColor instead of TimingColor.
    void SetOverTime(qint32 limitSeconds, Color overColor);
    qint32 OverLimit() const { return FOverLimit; }
    // Counting and past the limit.
    bool Over() const { return FStatus == CountUpStatus::Counting && FOverLimit > 0 && FUsedSec > FOverLimit; }

    NotifyEvent OnStart, OnStop, OnPause, OnContinue, OnReset;

    // The display timer, the label's alarm on the shared ticker (exposed so
    // that tests can see it armed or off, and for when).
    const SecondTicker::Alarm& Timer() const { return FTimer; }

    // The m:ss text of a count ("-" and the magnitude's m:ss when negative).
    static QString FormatTime(qint32 seconds) { return ::FormatTime(seconds); }

public slots:
    // The timer's tick: brings the count up to the clock, shows it, and
    // arms the timer for the next whole second.
    void TimerTick();

protected:
    virtual void DoStart();
    virtual void DoPause();
    virtual void DoContinue();
    virtual void DoStop();
    virtual void DoReset();

private:
    void ShowTime();
    void catchUp(); // UsedSec from the clock while counting
    void rebase();  // counting goes on from UsedSec as of now
    void armForNextSecond();
    void showCountingColor();

    SecondTicker::Alarm FTimer;
    qint32 FStandMin = 2;
    qint32 FStandSec = 0;
    qint32 FUsedSec = 0;
    qint32 FGroup = 0;
    Color FStandColor = 0;
    Color FTimingColor = 0;
    qint32 FOverLimit = 0;
    Color FOverColor = 0;
    CountUpStatus FStatus = CountUpStatus::Waiting;

    Clock& m_clock;
    SecondCount m_count; // UsedSec from the clock while counting
};
