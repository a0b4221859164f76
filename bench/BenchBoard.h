#pragma once
// What the measurements share: the real steady clock, ways to let the event
// loop run or to keep the GUI thread busy, boards built as the program
// builds them, and a recorder of the moments labels repaint new digits.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class BaselineLabel;
class QWidget;
class BoardWindow;
class GroupBox;
class LabelBefore;
class CountUpLabel;

namespace bench {

constexpr qint64 kSecondNs = 1000000000;
constexpr int kBoardLabels = 24;
constexpr int kManyLabels = 1000;

// CLOCK_MONOTONIC, in nanoseconds.
qint64 nowNs();

// Lets the event loop run for ms milliseconds.
void runFor(qint64 ms);

// Lets the event loop run until the clock reads atNs.
void runUntil(qint64 atNs);

// When label i of n starts if the labels are started one after another over
// one second, as the groups of a real board start at different moments:
// (i + 1/2) / n s after t0. No two share a phase, and no label's second
// boundary ever coincides with a whole second after t0.
qint64 spreadStart(qint64 t0, int i, int n);

// Keeps the GUI thread busy (no events handled) until the clock reads untilNs.
void spinUntil(qint64 untilNs);

bool waitExposed(QWidget* window, int timeoutMs = 5000);

// A board on the settings file iniPath, its options dialog confirmed as it
// stands, shown in the middle of the screen and exposed.
std::unique_ptr<BoardWindow> makeBoard(const QString& iniPath);

// Adds a group to the board (its number also its text); its box.
GroupBox* addBox(BoardWindow& board, qint32 group);

// Adds n group boxes (groups first, first + 1, ...) and returns their timer labels.
QList<CountUpLabel*> addTimerBoxes(BoardWindow& board, int n, int first = 1);

// Adds n group boxes and puts a baseline label in the place of each box's
// own timer label (which is hidden and never started): same geometry,
// font, placement and colours.
QList<BaselineLabel*> addBaselineBoxes(BoardWindow& board, int n, int first = 1);

// The same with the label as it was before (LabelBefore).
QList<LabelBefore*> addBoxesBefore(BoardWindow& board, int n, int first = 1);

template <class Label>
QList<Label*> addBoxes(BoardWindow& board, int n)
{
    if constexpr (std::is_same_v<Label, CountUpLabel>)
        return addTimerBoxes(board, n);
    else if constexpr (std::is_same_v<Label, LabelBefore>)
        return addBoxesBefore(board, n);
    else
        return addBaselineBoxes(board, n);
}

// Stops a label; returns what it counted.
int stopAndCount(CountUpLabel* l);
int stopAndCount(BaselineLabel* l);
int stopAndCount(LabelBefore* l);

// Reads m:ss back into seconds.
int secondsOf(const QString& caption);

// Peak resident set size of this process (VmHWM), in kB.
qint64 peakRssKb();

// CPU time of this process, all threads, in nanoseconds.
qint64 processCpuNs();

// Watches labels' paint events. Each time a label paints a caption it had
// not painted before, the delay from the true moment of that second
// (the label's start plus the seconds shown) to the end of the paint is
// recorded. Negative delays mean the second was shown early.
class PaintRecorder : public QObject {
public:
    void watch(QWidget* label, qint64 startNs, std::function<QString()> caption);

    std::vector<double> lateMs;
    int early = 0;   // changes painted before their second began
    int skipped = 0; // seconds that were never painted

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Watched {
        qint64 startNs = 0;
        int lastShown = 0;
        std::function<QString()> caption;
    };
    QHash<QObject*, Watched> m_watched;
};

} // namespace bench
