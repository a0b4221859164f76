/*
 * Tests the count-up timer label, which shows a signed count of seconds as minutes and seconds,
 * moves between waiting, counting and stopped, and switches between a stand colour and a timing
 * colour. Fixture lays the label out as the board does and drives it from a ManualClock. The tests
 * advance that clock and call TimerTick themselves, so no real time passes and a late or early
 * tick is staged exactly. The OnStart and OnReset handlers record the label's state at the moment
 * they run, so the tests can check what a handler sees.
 */
#include "support/TestSupport.h"

#include "widgets/Controls.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ScreenColor.h"

using namespace support;

namespace {
// Colours are given in the Color layout and compared through ToQColor; kWait is the stand colour
// shown while not counting, and kTiming is shown while counting.
constexpr Color kWait = 0x0000FF;   // red
constexpr Color kTiming = 0x00FF00; // bright green

// A label in a box, coloured as the board colours it, on a clock the test moves.
struct Fixture {
    ManualClock clock;
    Panel box;
    CountUpLabel* label;
    // Counts of handler calls; bringTo zeroes started and reset so that only the operation under
    // test is counted, while others must stay 0 because the tests expect no stop, pause or
    // continue notifications.
    int started = 0, reset = 0, others = 0;
    CountUpStatus seenStatus = CountUpStatus::Paused;
    QColor seenColor;
    QString seenText;
    // -1 means no handler has recorded yet, since a recorded count is never negative in these
    // tests.
    qint32 seenCount = -1;

    Fixture()
    {
        box.resize(226, 180);
        box.SetColor(QColor(0xC0, 0xC0, 0xC0));
        label = new CountUpLabel(&box, clock);
        label->SetAutoSize(false);
        label->setGeometry(1, 1, 224, 120);
        label->setFont(PixelFont("微软雅黑", 72));
        label->SetEffectAlignment(AALabel::Alignment::Center);
        label->SetEffectLayout(AALabel::Layout::Center);
        label->SetStandColor(kWait);
        label->SetTimingColor(kTiming);
        // Checks that the sender is the label itself and copies its status, colour, caption and
        // count at the moment of the call.
        auto record = [this](QObject* sender) {
            QCOMPARE(sender, static_cast<QObject*>(label));
            seenStatus = label->Status();
            seenColor = label->FontColor();
            seenText = label->Caption();
            seenCount = label->UsedSec();
        };
        label->OnStart = [=, this](QObject* s) {
            ++started;
            record(s);
        };
        label->OnReset = [=, this](QObject* s) {
            ++reset;
            record(s);
        };
        // The chained assignment gives one lambda to all three handlers; it ignores the sender and
        // only counts.
        label->OnStop = label->OnPause = label->OnContinue = [this](QObject*) { ++others; };
    }

    // Time passes; the display timer fires once at the end, however late.
    void pass(qint64 ms, bool tick = true)
    {
        clock.advanceMs(ms);
        // The tick runs only while the timer is armed, so time passing on a waiting or stopped
        // label changes nothing; a single tick after a long advance models a timer that fires
        // late.
        if (tick && label->Timer().isActive())
            label->TimerTick();
    }

    // Every state is reached after 3 s of clock time: Waiting stays at 0:00 because its timer is
    // off, Counting shows 0:03 and Stopped freezes at 0:03.
    void bringTo(CountUpStatus s)
    {
        if (s == CountUpStatus::Counting || s == CountUpStatus::Stopped)
            label->Start();
        pass(3000);
        if (s == CountUpStatus::Stopped)
            label->Stop();
        started = reset = 0;
    }
};
} // namespace

// Lets CountUpStatus be used as a QTest data column and with QFETCH.
Q_DECLARE_METATYPE(CountUpStatus)

class TimerLabelTest : public QObject {
    Q_OBJECT
private slots:
    void newLabel()
    {
        ManualClock clock;
        CountUpLabel label(nullptr, clock);
        QCOMPARE(label.Caption(), QString("0:00"));
        QCOMPARE(label.FontColor(), QColor(Qt::black));
        QCOMPARE(label.Status(), CountUpStatus::Waiting);
        QCOMPARE(label.StandMin(), 2);
        QCOMPARE(label.StandSec(), 0);
        QCOMPARE(label.UsedSec(), 0);
        QCOMPARE(label.Group(), 0);
        QVERIFY(!label.Timer().isActive());
        QVERIFY(label.AutoSize());
    }

    void format_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // Minutes never roll over into hours: 3600 gives 60:00. A negative value is a sign
        // followed by the magnitude: -125 gives -2:05. The extremes are 2147483647 = 35791394*60 +
        // 7 and INT_MIN, whose magnitude 2147483648 = 35791394*60 + 8 does not fit in an int, so
        // the formatter must not negate it as an int.
        const std::pair<int, const char*> rows[] = {
            {0, "0:00"},
            {9, "0:09"},
            {10, "0:10"},
            {59, "0:59"},
            {60, "1:00"},
            {61, "1:01"},
            {599, "9:59"},
            {600, "10:00"},
            {725, "12:05"},
            {3599, "59:59"},
            {3600, "60:00"},
            {4503, "75:03"},
            {6000, "100:00"},
            {-1, "-0:01"},
            {-125, "-2:05"},
            {2147483647, "35791394:07"},
            {int(0x80000000u), "-35791394:08"},
        };
        // Each row is named by its expected text.
        for (auto [s, t] : rows)
            QTest::newRow(t) << s << QString(t);
    }
    void format()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        Fixture f;
        f.label->SetUsedSec(seconds);
        QCOMPARE(f.label->Caption(), text);
        // The caption set through SetUsedSec and the static formatter must agree.
        QCOMPARE(CountUpLabel::FormatTime(seconds), text);
    }

    void transitions_data()
    {
        QTest::addColumn<CountUpStatus>("from");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<CountUpStatus>("to");
        QTest::addColumn<bool>("timerOn");
        QTest::addColumn<Color>("colour");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("startFired");
        QTest::addColumn<int>("resetFired");
        // Not every operation moves the state: Stop from Waiting goes to Stopped at 0:00 without
        // firing OnStart, Start on a stopped label is ignored, and Reset fires OnReset even from
        // Waiting.
        QTest::newRow("wait start") << CountUpStatus::Waiting << "Start" << CountUpStatus::Counting << true << kTiming
                                    << "0:00" << 1 << 0;
        QTest::newRow("wait stop") << CountUpStatus::Waiting << "Stop" << CountUpStatus::Stopped << false << kWait
                                   << "0:00" << 0 << 0;
        QTest::newRow("wait reset") << CountUpStatus::Waiting << "Reset" << CountUpStatus::Waiting << false << kWait
                                    << "0:00" << 0 << 1;
        QTest::newRow("timing start") << CountUpStatus::Counting << "Start" << CountUpStatus::Counting << true
                                      << kTiming << "0:03" << 0 << 0;
        QTest::newRow("timing stop") << CountUpStatus::Counting << "Stop" << CountUpStatus::Stopped << false << kWait
                                     << "0:03" << 0 << 0;
        QTest::newRow("timing reset") << CountUpStatus::Counting << "Reset" << CountUpStatus::Waiting << false << kWait
                                      << "0:00" << 0 << 1;
        QTest::newRow("stop start") << CountUpStatus::Stopped << "Start" << CountUpStatus::Stopped << false << kWait
                                    << "0:03" << 0 << 0;
        QTest::newRow("stop stop") << CountUpStatus::Stopped << "Stop" << CountUpStatus::Stopped << false << kWait
                                   << "0:03" << 0 << 0;
        QTest::newRow("stop reset") << CountUpStatus::Stopped << "Reset" << CountUpStatus::Waiting << false << kWait
                                    << "0:00" << 0 << 1;
    }
    void transitions()
    {
        QFETCH(CountUpStatus, from);
        QFETCH(QString, operation);
        QFETCH(CountUpStatus, to);
        QFETCH(bool, timerOn);
        QFETCH(Color, colour);
        QFETCH(QString, text);
        QFETCH(int, startFired);
        QFETCH(int, resetFired);
        Fixture f;
        f.bringTo(from);
        if (operation == "Start")
            f.label->Start();
        if (operation == "Stop")
            f.label->Stop();
        if (operation == "Reset")
            f.label->Reset();
        QCOMPARE(f.label->Status(), to);
        QCOMPARE(f.label->Timer().isActive(), timerOn);
        QCOMPARE(f.label->FontColor(), ToQColor(colour));
        QCOMPARE(f.label->Caption(), text);
        QCOMPARE(f.started, startFired);
        QCOMPARE(f.reset, resetFired);
        QCOMPARE(f.others, 0);
        // Afterwards the count moves only while counting.
        f.clock.advanceMs(2000);
        if (f.label->Timer().isActive())
            f.label->TimerTick();
        QCOMPARE(f.label->Caption() != text, to == CountUpStatus::Counting);
    }

    // OnStart must already see the Counting state and the timing colour, and OnReset must see
    // Waiting, the stand colour, 0:00 and a count of 0, so the handlers run after the state has
    // changed.
    void handlersSeeTheNewState()
    {
        Fixture f;
        f.label->Start();
        QCOMPARE(f.started, 1);
        QCOMPARE(f.seenStatus, CountUpStatus::Counting);
        QCOMPARE(f.seenColor, ToQColor(kTiming));
        f.pass(5000);
        f.label->Stop();
        f.label->Reset();
        QCOMPARE(f.reset, 1);
        QCOMPARE(f.seenStatus, CountUpStatus::Waiting);
        QCOMPARE(f.seenColor, ToQColor(kWait));
        QCOMPARE(f.seenText, QString("0:00"));
        QCOMPARE(f.seenCount, 0);
        QCOMPARE(f.others, 0); // no pause, continue or stop notifications
    }

    // A second is shown only when it is complete: 999 ms still reads 0:00, exactly 1000 ms reads
    // 0:01, and 60 s reads 1:00.
    void countsWholeSecondsFromStart()
    {
        Fixture f;
        f.label->Start();
        f.pass(999);
        QCOMPARE(f.label->Caption(), QString("0:00"));
        f.pass(1);
        QCOMPARE(f.label->Caption(), QString("0:01"));
        QCOMPARE(f.label->UsedSec(), 1);
        f.pass(58000);
        QCOMPARE(f.label->Caption(), QString("0:59"));
        f.pass(1000);
        QCOMPARE(f.label->Caption(), QString("1:00"));
    }

    // Start continues from a count set beforehand: 125 s becomes 126 s one second later.
    void startGoesOnFromTheCurrentCount()
    {
        Fixture f;
        f.label->SetUsedSec(125);
        QCOMPARE(f.label->Caption(), QString("2:05"));
        f.label->Start();
        f.pass(1000);
        QCOMPARE(f.label->Caption(), QString("2:06"));
    }

    // The count is taken from the clock, not from the number of ticks: 1 s plus 7.3 s gives 8.3 s,
    // shown as 0:08, and ten more stalls of 1.5 s add 15 s, giving 23.3 s, shown as 23.
    void aStalledThreadLosesNoTime()
    {
        Fixture f;
        f.label->Start();
        f.pass(1000);
        // 7.3 s pass with the thread busy: one late tick shows the right time at once
        f.pass(7300);
        QCOMPARE(f.label->Caption(), QString("0:08"));
        for (int i = 0; i < 10; ++i)
            f.pass(1500); // more stalls, each longer than a second
        QCOMPARE(f.label->UsedSec(), 23);
    }

    // Stop reads the clock itself: after 6.1 s it records 6 even though the last tick showed 0:04,
    // and nothing moves after that.
    void stopRecordsTheExactSecondEvenWhenATickIsLate()
    {
        Fixture f;
        f.label->Start();
        f.pass(4000);
        f.pass(2100, /*tick=*/false); // the tick due at 5 s and 6 s has not come
        f.label->Stop();
        QCOMPARE(f.label->UsedSec(), 6);
        QCOMPARE(f.label->Caption(), QString("0:06"));
        f.clock.advanceMs(5000);
        QVERIFY(!f.label->Timer().isActive());
        QCOMPARE(f.label->Caption(), QString("0:06"));
    }

    // A count put back from an earlier reading of the clock (a restored
    // run) shows that count at once and ticks at its own next second.
    void startsFromAnEarlierReading()
    {
        // The start lies 65.4 s back, so the label shows 65 and its next whole second, 66, is 0.6
        // s away.
        ManualClock clock;
        CountUpLabel label(nullptr, clock);
        label.StartFrom(clock.nowNs() - 65 * qint64(1000000000) - 400000000);
        QCOMPARE(label.Status(), CountUpStatus::Counting);
        QCOMPARE(label.Caption(), QStringLiteral("1:05"));
        QCOMPARE(label.UsedSec(), 65);
        QVERIFY(label.Timer().isActive());
        QCOMPARE(label.Timer().remainingTime() <= 600, true); // the next second is 0.6 s away
        clock.advanceMs(600);
        label.TimerTick();
        QCOMPARE(label.Caption(), QStringLiteral("1:06"));
        label.Stop();
        QCOMPARE(label.Caption(), QStringLiteral("1:06"));
    }

    // The timer is re-armed for the next whole second after the start, not for a fixed period from
    // the last tick.
    void timerIsArmedForTheNextWholeSecond()
    {
        Fixture f;
        const qint64 start = f.clock.nowNs();
        f.label->Start();
        QCOMPARE(f.label->Timer().ticker().timer().timerType(), Qt::PreciseTimer);
        QCOMPARE(f.label->Timer().msLeft(), 1000);
        QCOMPARE(f.label->Timer().dueNs(), start + 1000000000);
        f.pass(1004); // 4 ms late
        // The tick at 1004 ms is 4 ms late; the next second is due at 2000 ms, so 996 ms are left.
        QCOMPARE(f.label->Timer().msLeft(), 996);
        f.pass(200); // early: re-armed for what is left
        QCOMPARE(f.label->Caption(), QString("0:01"));
        QCOMPARE(f.label->Timer().msLeft(), 796);
        f.clock.advanceNs(796 * 1000000 - 300000); // 0.3 ms short of the second
        f.label->TimerTick();
        QCOMPARE(f.label->Caption(), QString("0:01"));
        // At 1999.7 ms the second is not yet complete, so the caption stays 0:01 and the wait
        // rounds up to 1 ms instead of 0, while the due time stays at start + 2 s.
        QCOMPARE(f.label->Timer().msLeft(), 1); // never shows a second early
        QCOMPARE(f.label->Timer().dueNs(), start + 2000000000);
    }

    void settingUsedSec_data()
    {
        QTest::addColumn<CountUpStatus>("state");
        QTest::newRow("waiting") << CountUpStatus::Waiting;
        QTest::newRow("counting") << CountUpStatus::Counting;
        QTest::newRow("stopped") << CountUpStatus::Stopped;
    }
    // Changing the count must leave the state, the timer and the colour as they were; only a
    // counting label keeps going from the new value.
    void settingUsedSec()
    {
        QFETCH(CountUpStatus, state);
        Fixture f;
        f.bringTo(state);
        f.pass(500);
        const bool timerWasOn = f.label->Timer().isActive();
        const QColor colour = f.label->FontColor();
        // Setting the current value again must not change the caption.
        f.label->SetUsedSec(f.label->UsedSec()); // the same value: nothing
        QCOMPARE(f.label->Caption(), state == CountUpStatus::Waiting ? QString("0:00") : QString("0:03"));
        f.label->SetUsedSec(100);
        QCOMPARE(f.label->Caption(), QString("1:40"));
        QCOMPARE(f.label->Status(), state);
        QCOMPARE(f.label->Timer().isActive(), timerWasOn);
        QCOMPARE(f.label->FontColor(), colour);
        f.pass(1000);
        QCOMPARE(f.label->Caption(), state == CountUpStatus::Counting ? QString("1:41") : QString("1:40"));
    }

    // A colour change shows at once only when its state is the one on screen: the stand colour
    // while waiting, the timing colour at Start. While counting both colours are only stored, Stop
    // shows the stand colour, and in Stopped a new stand colour waits for Reset.
    void colorSetters()
    {
        Fixture f;
        f.label->SetStandColor(0x123456); // waiting: at once
        QCOMPARE(f.label->FontColor(), ToQColor(0x123456));
        f.label->SetTimingColor(0xAA0000); // before Start: taken by Start
        f.label->Start();
        QCOMPARE(f.label->FontColor(), ToQColor(0xAA0000));
        f.label->SetTimingColor(0x00AA00); // counting: the text keeps its colour
        f.label->SetStandColor(0x0000AA);  // counting: stored only
        QCOMPARE(f.label->FontColor(), ToQColor(0xAA0000));
        f.label->Stop();
        QCOMPARE(f.label->FontColor(), ToQColor(0x0000AA));
        f.label->SetStandColor(0x00BB00); // stopped: stored, Reset applies it
        QCOMPARE(f.label->FontColor(), ToQColor(0x0000AA));
        f.label->Reset();
        QCOMPARE(f.label->FontColor(), ToQColor(0x00BB00));
    }

    // The group and the standard time are only stored; they change neither the caption nor the
    // state.
    void groupAndStandardTimeAreNotShown()
    {
        Fixture f;
        f.label->SetGroup(42);
        f.label->SetStandMin(5);
        f.label->SetStandSec(30);
        QCOMPARE(f.label->Group(), 42);
        QCOMPARE(f.label->StandMin(), 5);
        QCOMPARE(f.label->Caption(), QString("0:00"));
        QCOMPARE(f.label->Status(), CountUpStatus::Waiting);
    }

    // The grab covers just the label's 224 x 120. Background corners show it fills itself with the
    // box colour. The bounding box of all non-background pixels gives the ink.
    void drawnOpaqueAndCentredInTheBoxColor()
    {
        Fixture f;
        f.label->SetUsedSec(725);
        f.box.show();
        const QImage img = f.label->grab().toImage();
        QCOMPARE(img.size(), QSize(224, 120));
        const QColor back(0xC0, 0xC0, 0xC0), text = ToQColor(kWait);
        QRect ink;
        bool solid = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c != back)
                    ink |= QRect(x, y, 1, 1);
                solid = solid || c == text;
            }
        QVERIFY2(solid, "the digits are drawn opaque in the font colour");
        QCOMPARE(img.pixelColor(0, 0), back);
        QCOMPARE(img.pixelColor(223, 119), back);
        // centred: the digits' ink sits about equally far from both sides
        QVERIFY(qAbs(ink.left() - (223 - ink.right())) <= 4);
        // The vertical tolerance is looser because the font height includes space above and below
        // the digits, so their ink is not exactly centred.
        QVERIFY(qAbs(ink.top() - (119 - ink.bottom())) <= 12);
        const QPoint at = f.label->TextOffset();
        const QSize extent = f.label->TextExtent();
        // With an extent of w x h the offset is ((224 - w)/2, (120 - h)/2), the same integer
        // centring as the font-metric placement.
        QCOMPARE(at, QPoint((224 - extent.width()) / 2, (120 - extent.height()) / 2));
        // smoothed: there are blended edge pixels between ink and background
        int blended = 0;
        // The scan runs along the ink's middle row; any pixel that is neither background nor font
        // colour is a smoothed edge.
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const QColor c = img.pixelColor(x, ink.center().y());
            if (c != back && c != text)
                ++blended;
        }
        QVERIFY(blended > 0);
    }
};

KELVO_TEST_MAIN(TimerLabelTest)
#include "tst_countuplabel.moc"
