// The contest's team names and time limit on the board, as the operator and
// a screen reader meet them: the question names the team after the number,
// the box shows a small name line only when its group has a name (else it is
// the box it always was, pixel for pixel), and a running count past the limit
// turns red. The names and the limit reach the board the way they do in the
// program: as lines another writer appends to the journal.
#include "support/TestSupport.h"

#include "journal/Journal.h"
#include "widgets/ScreenColor.h"

#include <QLabel>

using namespace support;

namespace {
constexpr Color kIng = 65280, kWait = 65535;
const QColor kRed = ToQColor(GroupBox::OverTimeColor);

int pixelsOf(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}
// Pixels of a blue text, smoothed edges included.
int bluishPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
        }
    return n;
}
} // namespace

class TeamsTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;

    QString ini() const { return dir.filePath("timer.ini"); }

    // Another writer (--teams, the results window) names teams and sets the
    // limit; the board follows.
    void nameTeams(const QList<std::pair<qint32, QString>>& teams)
    {
        ManualClock other;
        Journal journal(board->RunJournal().FileName(), other);
        journal.NameTeams(teams);
        for (const auto& [number, name] : teams)
            QTRY_COMPARE(board->Model().facts().names.value(number), name);
    }
    void setLimit(qint64 ms)
    {
        ManualClock other;
        Journal journal(board->RunJournal().FileName(), other);
        journal.SetLimit(ms);
        QTRY_COMPARE(board->Model().limitMs(), ms);
    }
    static QImage grab(GroupBox* box)
    {
        settle();
        return box->grab().toImage();
    }

private slots:
    void init()
    {
        QFile::remove(dir.filePath("timer-journal.csv"));
        openBoard(ini());
    }
    void cleanup() { closeBoard(); }

    void questionsNameTheTeam_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("stopText");
        QTest::newRow("no name") << QString() << QStringLiteral("开始计时:第[ 7 ]组")
                                 << QStringLiteral("停止计时:第[ 7 ]组");
        QTest::newRow("named") << QStringLiteral("星火队") << QStringLiteral("开始计时:第[ 7 ]组 星火队")
                               << QStringLiteral("停止计时:第[ 7 ]组 星火队");
        QTest::newRow("markup stays text")
            << QStringLiteral("<b>B</b>") << QStringLiteral("开始计时:第[ 7 ]组 <b>B</b>")
            << QStringLiteral("停止计时:第[ 7 ]组 <b>B</b>");
    }

    void questionsNameTheTeam()
    {
        QFETCH(QString, name);
        QFETCH(QString, startText);
        QFETCH(QString, stopText);
        GroupBox* box = add("7");
        if (!name.isEmpty())
            nameTeams({{7, name}, {8, QStringLiteral("Other")}});
        else
            nameTeams({{8, QStringLiteral("Other")}}); // the contest names others only
        press(box);
        QMessageBox* q = openQuestion(startText);
        QVERIFY2(q, qPrintable(startText));
        QCOMPARE(q->textFormat(), Qt::PlainText);
        answer(q, true);
        press(box);
        q = openQuestion(stopText);
        QVERIFY(q);
        answer(q, true);
        QCOMPARE(board->Model().group(box->slot())->name, name);
    }

    // Renumbered, the box takes its new number's name; an added group its own.
    void renumberedBoxTakesItsName()
    {
        nameTeams({{7, QStringLiteral("七队")}, {8, QStringLiteral("八队")}});
        GroupBox* box = add("7");
        QCOMPARE(box->nameLabel()->text(), QStringLiteral("七队"));
        QCOMPARE(box->accessibleName(), QStringLiteral("第7组 七队"));
        start(box);
        stop(box);
        renumber(box, "8");
        QCOMPARE(box->nameLabel()->text(), QStringLiteral("八队"));
        QCOMPARE(box->accessibleName(), QStringLiteral("第8组 八队"));
        QCOMPARE(box->button()->accessibleDescription(), QStringLiteral("第8组 八队"));
        start(box);
        stop(box);
        renumber(box, "9");
        QVERIFY(!box->nameLabel());
        QCOMPARE(box->accessibleName(), QStringLiteral("第9组"));
    }

    // Without a name the box is the box it was; a name puts a small line at
    // its top, as plain text, and nothing else moves.
    void boxShowsItsName()
    {
        GroupBox* box = add("7");
        const QImage before = grab(box);
        nameTeams({{8, QStringLiteral("Other")}});
        QCOMPARE(grab(box), before); // the contest names another group
        nameTeams({{7, QStringLiteral("<b>星火队</b>")}});
        QVERIFY(box->nameLabel()->isVisible());
        QCOMPARE(shownText(box->nameLabel()), QStringLiteral("<b>星火队</b>"));
        QCOMPARE(box->accessibleName(), QStringLiteral("第7组 <b>星火队</b>"));
        const QImage named = grab(box);
        QVERIFY(named != before);
        // Only the top strip changed, where the line is; the digits, the
        // number and the button are where they were.
        const QRect line = box->nameLabel()->geometry();
        QVERIFY(line.bottom() < 30);
        QVERIFY(bluishPixels(named.copy(line)) > 20); // in the number's colour
        QCOMPARE(named.copy(0, line.bottom() + 1, named.width(), named.height() - line.bottom() - 1),
                 before.copy(0, line.bottom() + 1, before.width(), before.height() - line.bottom() - 1));
        // Selected, the frame and tick lie over the name line too.
        box->SetSelected(true);
        QCOMPARE(box->accessibleName(), QStringLiteral("第7组 <b>星火队</b> 已选"));
        QCOMPARE(grab(box).pixelColor(3, 3), QColor(Qt::black));
        box->SetSelected(false);
        nameTeams({{7, QString()}}); // the name taken away: the box as it was
        QCOMPARE(grab(box), before);
    }

    // A very long name ends in an ellipsis inside the box.
    void longNameStaysInTheBox()
    {
        GroupBox* box = add("7");
        nameTeams({{7, QString(64, QChar(u'长'))}});
        const QLabel* line = box->nameLabel();
        QVERIFY(line->text().endsWith(QChar(0x2026)));
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
        QVERIFY(box->rect().contains(line->geometry()));
    }

    // Under, at and over the limit, and without one: only a count past the
    // limit is red, and only while it runs.
    void redPastTheLimit_data()
    {
        QTest::addColumn<qint64>("limitMs");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("red");
        QTest::newRow("under") << qint64(300000) << 299 << false;
        QTest::newRow("at") << qint64(300000) << 300 << false;
        QTest::newRow("over") << qint64(300000) << 301 << true;
        QTest::newRow("none") << qint64(0) << 4000 << false;
    }

    void redPastTheLimit()
    {
        QFETCH(qint64, limitMs);
        QFETCH(int, seconds);
        QFETCH(bool, red);
        GroupBox* box = add("7");
        if (limitMs > 0)
            setLimit(limitMs);
        start(box);
        pass(qint64(seconds) * 1000);
        QCOMPARE(timer(box)->UsedSec(), seconds);
        QCOMPARE(timer(box)->FontColor(), red ? kRed : ToQColor(kIng));
        const QImage shot = grab(box);
        QCOMPARE(pixelsOf(shot, kRed) > 50, red);
        QCOMPARE(pixelsOf(shot, ToQColor(kIng)) > 50, !red);
        stop(box);
        QCOMPARE(timer(box)->FontColor(), ToQColor(kWait)); // stopped: the idle colour, as always
    }

    // A limit set while a count runs past it turns it red at once; removed,
    // back to the running colour.
    void limitChangedWhileRunning()
    {
        GroupBox* box = add("7");
        start(box);
        pass(90000);
        setLimit(60000);
        QCOMPARE(timer(box)->FontColor(), kRed);
        nameTeams({{7, QStringLiteral("星火队")}});
        grab(box).save(QDir::temp().filePath(QStringLiteral("kelvo-box-named-over.png")));
        setLimit(0);
        QCOMPARE(timer(box)->FontColor(), ToQColor(kIng));
    }
};

KELVO_TEST_MAIN(TeamsTest)
#include "tst_teams.moc"
