#include "BenchBoard.h"

#include "BaselineLabel.h"
#include "LabelBefore.h"

#include "app/StartUp.h"
#include "board/BoardWindow.h"
#include "board/OptionsDialog.h"
#include "common/ColorValue.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ScreenColor.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <time.h>
#include <type_traits>

namespace bench {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void runFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void runUntil(qint64 atNs)
{
    // Integer division truncates, so a moment less than 1 ms away, or one already past, returns at
    // once without running the loop.
    const qint64 leftMs = (atNs - nowNs()) / 1000000;
    if (leftMs > 0)
        runFor(leftMs);
}

qint64 spreadStart(qint64 t0, int i, int n)
{
    // Midpoints of n equal slices of one second: with n = 24, label 0 starts 1/48 s after t0,
    // label 1 at 3/48 s and label 23 at 47/48 s.
    return t0 + (2 * qint64(i) + 1) * kSecondNs / (2 * qint64(n));
}

void spinUntil(qint64 untilNs)
{
    // The volatile sink keeps the busy loop from being optimised away; the clock is read only once
    // every 1000 additions.
    volatile quint64 sink = 0;
    while (nowNs() < untilNs)
        for (int i = 0; i < 1000; ++i)
            sink = sink + i;
}

bool waitExposed(QWidget* window, int timeoutMs)
{
    const qint64 deadline = nowNs() + qint64(timeoutMs) * 1000000;
    while (!(window->windowHandle() && window->windowHandle()->isExposed())) {
        if (nowNs() > deadline)
            return false;
        runFor(5);
    }
    runFor(50); // the first paint
    return true;
}

std::unique_ptr<BoardWindow> makeBoard(const QString& iniPath)
{
    // Start-up shows the options dialog modally; confirm it from inside that
    // dialog's event loop as soon as it is up.
    QTimer confirm;
    confirm.setInterval(2);
    QObject::connect(&confirm, &QTimer::timeout, &confirm, [&confirm] {
        if (auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
            dialog && dialog->isVisible()) {
            // The timer stops before the click, so later ticks cannot click the dialog again.
            confirm.stop();
            dialog->okButton->click();
        }
    });
    confirm.start();
    // The confirming timer has to be running before this call, because the dialog's modal loop
    // runs inside it.
    auto board = StartBoard(ResultsPlace{QString(), iniPath, QString()});
    confirm.stop();
    board->ShowCentred();
    if (!waitExposed(board.get()))
        qWarning("bench: the board was not exposed");
    return board;
}

GroupBox* addBox(BoardWindow& board, qint32 group)
{
    const int slot = board.Model().add(group, QString::number(group));
    return board.BoxOf(slot);
}

QList<CountUpLabel*> addTimerBoxes(BoardWindow& board, int n, int first)
{
    QList<CountUpLabel*> labels;
    labels.reserve(n);
    for (int i = 0; i < n; ++i)
        labels << addBox(board, first + i)->timerLabel();
    return labels;
}

namespace {
// Boxes whose own timer label is hidden and never started, with a Label of
// the same geometry, font, placement and colours shown in its place.
template <class Label>
QList<Label*> addStandInBoxes(BoardWindow& board, int n, int first)
{
    QList<Label*> labels;
    labels.reserve(n);
    for (int i = 0; i < n; ++i) {
        GroupBox* box = addBox(board, first + i);
        CountUpLabel* own = box->timerLabel();
        auto* label = new Label(box);
        if constexpr (std::is_base_of_v<AALabel, Label>) {
            label->SetAutoSize(false);
            label->SetEffectAlignment(own->EffectAlignment());
            label->SetEffectLayout(own->EffectLayout());
        }
        label->setGeometry(own->geometry());
        label->setFont(own->font());
        label->SetColors(ToQColor(board.Colors.WaitColor), ToQColor(board.Colors.IngColor));
        own->hide();
        label->show();
        labels << label;
    }
    return labels;
}
} // namespace

QList<BaselineLabel*> addBaselineBoxes(BoardWindow& board, int n, int first)
{
    return addStandInBoxes<BaselineLabel>(board, n, first);
}

QList<LabelBefore*> addBoxesBefore(BoardWindow& board, int n, int first)
{
    return addStandInBoxes<LabelBefore>(board, n, first);
}

int stopAndCount(CountUpLabel* l)
{
    l->Stop();
    // UsedSec is read after Stop, so the count is the one frozen at the moment of stopping.
    return l->UsedSec();
}

int stopAndCount(BaselineLabel* l)
{
    l->Stop();
    return l->Count();
}

int stopAndCount(LabelBefore* l)
{
    l->Stop();
    return l->Count();
}

int secondsOf(const QString& caption)
{
    // A caption without a colon reads as 0; "2:05" gives 2 * 60 + 5 = 125.
    const qsizetype colon = caption.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return 0;
    return caption.left(colon).toInt() * 60 + caption.mid(colon + 1).toInt();
}

qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * kSecondNs + ts.tv_nsec;
}

void PaintRecorder::watch(QWidget* label, qint64 startNs, std::function<QString()> caption)
{
    // The caption showing when watching begins is the starting point, so only later changes are
    // recorded.
    m_watched.insert(label, Watched{startNs, secondsOf(caption()), caption});
    label->installEventFilter(this);
}

bool PaintRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return false;
    const auto it = m_watched.find(watched);
    if (it == m_watched.end())
        return false;
    // Paint now, so that the time taken is when the new digits are drawn.
    watched->event(event);
    const qint64 paintedNs = nowNs();
    const int shown = secondsOf(it->caption());
    if (shown != it->lastShown) {
        // A jump from 4 to 7 adds 2 skipped seconds, namely 5 and 6.
        if (shown > it->lastShown + 1)
            skipped += shown - it->lastShown - 1;
        // Delay from the moment the shown second began for this label: a label started at S and
        // showing 7, painted at S + 7.012 s, records 12 ms.
        const double ms = double(paintedNs - (it->startNs + qint64(shown) * kSecondNs)) / 1e6;
        lateMs.push_back(ms);
        if (ms < 0)
            ++early;
        it->lastShown = shown;
    }
    return true;
}

} // namespace bench
