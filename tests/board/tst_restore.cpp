// Restoring the board of a run that ended without the close question: the
// first run is played on a real board, "killed" (the board goes away without
// the close question and its process counts as gone), and the next start
// answers the restore question.
#include "support/TestSupport.h"

#include "journal/Journal.h"
#include "session/IdleInhibitor.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ScreenColor.h"

#include <QDir>
#include <QLabel>

#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace support;

namespace {
// The second run's colours: the restored boxes take these.
const QByteArray kColors2 = "[SYS]\r\nBackColor=0\r\nLineColor=65535\r\nIngColor=16711935\r\n"
                            "NoColor=255\r\nWaitColor=16776960\r\nPnlColor=8421504\r\n";
constexpr Color kIng2 = 16711935, kWait2 = 16776960;
const QColor kPanel2(0x80, 0x80, 0x80);
const QString kRestoreQuestion = "上次运行未正常结束，是否恢复各组的计时？";

class FakeSystem : public SystemInfo {
public:
    QString boot = "0f3c2a11-aaaa-4bbb-8ccc-000000000001";
    QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    qint64 pid = 7001;
    QMap<qint64, qint64> processes{{7001, 55}};
    QString bootId() const override { return boot; }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return pid; }
    qint64 processStart(qint64 p) const override { return processes.value(p, -1); }
};

// The journal's check: CRC-32 as zip computes it.
quint32 crc32(QByteArrayView s)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : s) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

struct QuestionSeen {
    bool shown = false;
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool yesIsDefault = false;
    bool boardShown = false;
    Qt::TextFormat format = Qt::AutoText;
};

// When process pid started (clock ticks since the boot), from /proc.
qint64 startTicksOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19).toLongLong();
}

// The state letter of process pid (R, S, Z...), from /proc.
char stateOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const qsizetype at = stat.lastIndexOf(')') + 2;
    return at >= 2 && at < stat.size() ? stat.at(at) : 0;
}
} // namespace

class RestoreTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    FakeSystem sys;
    int m_starts = 0;
    QList<pid_t> m_zombies; // children that ended and are not collected yet

    QString ini() const { return dir.filePath("timer.ini"); }
    QString journal() const { return JournalFileNameFor(ini()); }

    // A start of the program: the options dialog confirmed, the restore
    // question (if any) answered; what the question looked like.
    std::shared_ptr<QuestionSeen> startProgram(bool yes, SystemInfo* system = nullptr)
    {
        auto seen = std::make_shared<QuestionSeen>();
        whenModal<OptionsDialog>([](OptionsDialog* d) { d->okButton->click(); });
        // Only this start's question: a watcher of an earlier start that
        // saw none is still looking.
        const int generation = ++m_starts;
        whenModal(
            [this, generation](QWidget* w) {
                auto* m = qobject_cast<QMessageBox*>(w);
                return generation == m_starts && m && m->text() == kRestoreQuestion;
            },
            [seen, yes](QWidget* w) {
                auto* m = qobject_cast<QMessageBox*>(w);
                seen->shown = true;
                seen->text = m->text();
                seen->caption = m->windowTitle();
                seen->icon = m->icon();
                seen->yesIsDefault = m->defaultButton() == m->button(QMessageBox::Yes);
                seen->format = m->textFormat();
                for (QWidget* top : QApplication::topLevelWidgets())
                    seen->boardShown |= qobject_cast<BoardWindow*>(top) && top->isVisible();
                m->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
        board = StartBoard(ResultsPlace{QString(), ini(), QString()}, clock, system ? *system : sys);
        board->ShowCentred();
        if (!QTest::qWaitForWindowExposed(board.get()))
            qWarning("board not exposed");
        return seen;
    }

    // The program dies: no close question, its process is gone.
    void kill()
    {
        for (QMessageBox* q : openQuestions())
            delete q; // a question only its buttons end: gone with the process
        board.reset();
        settle();
        sys.processes.remove(sys.pid);
        sys.pid += 1;
        sys.processes.insert(sys.pid, 900 + sys.pid);
    }

    // Time passes on the wall clock too.
    void pass(qint64 ms)
    {
        sys.wall = sys.wall.addMSecs(ms);
        BoardFixture::pass(ms);
    }

    // The first run: 7 counting since the start, 8 stopped at 0:01, 9
    // stopped at 1:05 and renumbered 0x1F, 10 hidden, 11 waiting; the
    // stop question of 7 is open when it dies.
    void firstRun()
    {
        writeFile(ini(), kHandSetColors);
        auto seen = startProgram(true);
        QVERIFY(!seen->shown);
        GroupBox* b7 = add("7");
        GroupBox* b8 = add("8");
        GroupBox* b9 = add("9");
        GroupBox* b10 = add("10");
        add("11");
        start(b7);
        pass(2000);
        start(b8);
        start(b9);
        start(b10);
        pass(1500);
        stop(b8);
        stop(b10);
        renumber(b10, "0");
        pass(63500);
        stop(b9);
        renumber(b9, "0x1F");
        press(b7); // the stop question stays open
        QVERIFY(openQuestion(stopQuestion(7)));
        writeFile(ini(), kColors2 + readFile(ini()).mid(kHandSetColors.size()));
    }

private slots:
    void init()
    {
        QFile::remove(ini());
        QFile::remove(journal());
        QFile::remove(EarlierJournalFileNameFor(journal()));
        sys = FakeSystem();
    }
    void cleanup()
    {
        for (QMessageBox* q : openQuestions())
            delete q; // a question only its buttons end: gone with the process
        board.reset();
        settle();
        for (pid_t pid : std::exchange(m_zombies, {}))
            ::waitpid(pid, nullptr, 0);
    }

    // A child process that has ended and that this process does not collect:
    // a zombie, until cleanup.
    pid_t zombie()
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        if (pid > 0)
            m_zombies.append(pid);
        return pid;
    }

    // What the board shows, box by box: number, button, time, shown or not.
    QStringList boardShows() const
    {
        QStringList shows;
        for (GroupBox* box : board->Boxes())
            shows << QString("%1 %2 %3 %4")
                         .arg(number(box), button(box)->text(), timer(box)->Caption())
                         .arg(box->isVisible() ? "shown" : "hidden");
        return shows;
    }

    // Questions asked twice and answered late: whatever order the answers
    // come in, the journal follows what the board did, so after a kill the
    // restored board shows what the board showed.
    void restoresWhatTheBoardShowedAfterLateAnswers_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("two starts, both Yes 8 s apart") << "two starts";
        QTest::newRow("a start answered after the stop") << "late start";
        QTest::newRow("a stop answered after the renumber") << "late stop after renumber";
        QTest::newRow("a stop answered after the box was hidden") << "late stop after hide";
    }
    void restoresWhatTheBoardShowedAfterLateAnswers()
    {
        QFETCH(QString, order);
        writeFile(ini(), kHandSetColors);
        startProgram(true);
        GroupBox* box = add("7");
        add("8"); // a neighbour that keeps counting throughout
        start(board->Boxes()[1]);
        press(box);
        press(box); // two start questions
        QList<QMessageBox*> asked = openQuestions();
        QCOMPARE(asked.size(), 2);
        answer(asked[0], true);
        pass(8000);
        if (order == "two starts") {
            answer(asked[1], true);
        } else if (order == "late start") {
            stop(box);
            answer(asked[1], true);
        } else {
            answer(asked[1], false);
            press(box);
            press(box); // two stop questions
            asked = openQuestions();
            QCOMPARE(asked.size(), 2);
            answer(asked[0], true);
            renumber(box, order == "late stop after renumber" ? "9" : "0");
            pass(3000);
            answer(asked[1], true);
        }
        pass(1200);
        const QStringList before = boardShows();
        const QByteArray results = readFile(ini());
        // A late answer changes nothing: 7 keeps what its first answers made it.
        const QHash<QString, QString> shows{{"two starts", "7 停止 0:09 shown"},
                                            {"late start", "7 重设 0:08 shown"},
                                            {"late stop after renumber", "9 开始 0:00 shown"},
                                            {"late stop after hide", "7 重设 0:08 hidden"}};
        QCOMPARE(before[0], shows[order]);
        QCOMPARE(results.mid(kHandSetColors.size()), QByteArray(order == "two starts" ? "" : "[Timer]\r\n7=0:08\r\n"));
        kill();
        startProgram(true);
        QCOMPARE(boardShows(), before);
        QCOMPARE(readFile(ini()).mid(kHandSetColors.size()), results.mid(kHandSetColors.size()));
        pass(1000); // and counting goes on from the same start
        QCOMPARE(boardShows()[1], QString("8 停止 %1 shown").arg(order.startsWith("late stop") ? "0:13" : "0:10"));
    }

    // Groups started together come back with their one start, on the same
    // boot from the steady clock and after a reboot from the wall clock;
    // groups stopped together keep their one stop.
    void startedTogetherComeBackTogether_data()
    {
        QTest::addColumn<bool>("reboot");
        QTest::newRow("same boot") << false;
        QTest::newRow("after a reboot") << true;
    }
    void startedTogetherComeBackTogether()
    {
        QFETCH(bool, reboot);
        writeFile(ini(), kHandSetColors);
        startProgram(true);
        for (const char* n : {"3", "5", "8", "9", "12"})
            add(n);
        pass(700);
        board->startAllAction->trigger();
        answer(openQuestion("开始计时:第[ 3, 5, 8, 9, 12 ]组"), true);
        const WallTime started = board->Model().group(1)->started;
        pass(4300);
        board->Boxes()[1]->SetSelected(true);
        board->Boxes()[3]->SetSelected(true);
        board->stopAllAction->trigger();
        answer(openQuestion("停止计时:第[ 5, 9 ]组"), true);
        const WallTime stopped = board->Model().group(2)->stopped;
        pass(2500);
        kill();
        if (reboot) {
            sys.boot = "0f3c2a11-aaaa-4bbb-8ccc-000000000003";
            clock.advanceNs(-clock.nowNs() + 3000000000LL); // the steady clock begins again
            sys.wall = sys.wall.addSecs(60);
        } else {
            pass(10000);
        }
        QVERIFY(startProgram(true)->shown);
        const QList<Group>& groups = board->Model().groups();
        QCOMPARE(groups.size(), 5);
        QSet<qint64> starts;
        for (const Group& g : groups) {
            QCOMPARE(g.started, started);
            if (g.number == 5 || g.number == 9) {
                QCOMPARE(g.state, GroupState::Stopped);
                QCOMPARE(g.stopped, stopped);
                QCOMPARE(g.seconds, 4);
            } else {
                QCOMPARE(g.state, GroupState::Running);
                starts << g.startNs;
            }
        }
        QCOMPARE(starts.size(), 1);
        const QString counted = reboot ? "1:06" : "0:16";
        QCOMPARE(boardShows(),
                 QStringList({"3 停止 " + counted + " shown", "5 重设 0:04 shown", "8 停止 " + counted + " shown",
                              "9 重设 0:04 shown", "12 停止 " + counted + " shown"}));
        QCOMPARE(readFile(ini()).mid(kHandSetColors.size()), QByteArray("[Timer]\r\n5=0:04\r\n9=0:04\r\n"));
    }

    void restoresEveryBox_data()
    {
        QTest::addColumn<bool>("reboot");
        QTest::addColumn<QString>("shown"); // group 7's count at the restart
        QTest::newRow("same boot") << false << "1:17";
        QTest::newRow("after a reboot") << true << "2:07";
    }
    void restoresEveryBox()
    {
        QFETCH(bool, reboot);
        QFETCH(QString, shown);
        firstRun();
        kill();
        if (reboot) {
            sys.boot = "0f3c2a11-aaaa-4bbb-8ccc-000000000002";
            clock.advanceNs(-clock.nowNs() + 3000000000LL); // the steady clock begins again
            sys.wall = sys.wall.addSecs(60);
        } else {
            pass(10000);
        }

        auto seen = startProgram(true);
        QVERIFY(seen->shown);
        QCOMPARE(seen->text, kRestoreQuestion);
        QCOMPARE(seen->caption, QString("提示"));
        QCOMPARE(seen->icon, QMessageBox::Warning);
        QVERIFY(seen->yesIsDefault);
        QVERIFY(!seen->boardShown);

        QCOMPARE(board->GroupCount(), 5);
        const QList<GroupBox*> boxes = board->Boxes();
        QCOMPARE(boxes.size(), 5);
        for (int k = 0; k < 5; ++k)
            QCOMPARE(boxes[k]->pos(), board->SlotPosition(k));
        QStringList got;
        for (GroupBox* box : boxes)
            got << QString("%1 %2 %3 %4 %5 %6")
                       .arg(numberOf(box))
                       .arg(number(box), button(box)->text())
                       .arg(stateOf(box))
                       .arg(timer(box)->Caption())
                       .arg(box->isVisible() ? "shown" : "hidden");
        QCOMPARE(got,
                 QStringList({"7 7 停止 2 " + shown + " shown", "8 8 重设 3 0:01 shown", "31 0x1F 开始 1 0:00 shown",
                              "10 10 重设 3 0:01 hidden", "11 11 开始 1 0:00 shown"}));
        QCOMPARE(timer(boxes[0])->Status(), CountUpStatus::Counting);
        QVERIFY(board->Inhibitor()->Wanted());                   // a restored count keeps the screen awake
        QCOMPARE(timer(boxes[0])->FontColor(), ToQColor(kIng2)); // this run's colours
        QCOMPARE(timer(boxes[1])->Status(), CountUpStatus::Stopped);
        QCOMPARE(timer(boxes[1])->FontColor(), ToQColor(kWait2));
        QCOMPARE(pixel(board.get(), 10, 170), kPanel2);
        QVERIFY(openQuestions().isEmpty()); // the question open at the crash is gone

        // The counts go on; a restored stop is recorded as any other.
        pass(1000);
        QCOMPARE(timer(boxes[0])->Caption(), reboot ? QString("2:08") : QString("1:18"));
        stop(boxes[0]);
        QVERIFY(readFile(ini()).contains("\r\n7=" + (reboot ? QByteArray("2:08") : QByteArray("1:18")) + "\r\n"));
        const QList<QByteArray> last = readFile(journal()).trimmed().split('\n').last().split(',');
        QCOMPARE(last[2], QByteArray("stop"));
        QCOMPARE(last[9], QByteArray("2026-12-13T09:30:00.000+08:00")); // its true start
        QCOMPARE(last[15], reboot ? QByteArray("restart") : QByteArray());

        // Died again: what comes back is what this run showed.
        kill();
        seen = startProgram(true);
        QVERIFY(seen->shown);
        QCOMPARE(board->GroupCount(), 5);
        QCOMPARE(timer(board->Boxes()[0])->Caption(), reboot ? QString("2:08") : QString("1:18"));
        QCOMPARE(button(board->Boxes()[0])->text(), QString("重设"));
        QVERIFY(!board->Boxes()[3]->isVisible());
    }

    // The journal an earlier version kept (timer-log.csv, written by it)
    // lies beside: the run it left when it crashed is offered and put back,
    // its stop that timer.ini lacks is written there, and that journal is
    // left as it was.
    void runOfTheEarlierJournalIsRestored()
    {
        const QByteArray earlier = readFile(KELVO_JOURNAL_FIXTURES "/format1/timer-log.csv");
        QVERIFY(!earlier.isEmpty());
        writeFile(EarlierJournalFileNameFor(journal()), earlier);
        writeFile(ini(), kHandSetColors);
        // Two minutes after it died, on another boot.
        sys.wall = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7, 500), Qt::OffsetFromUTC, 8 * 3600);
        auto seen = startProgram(true);
        QVERIFY(seen->shown);
        QCOMPARE(boardShows(),
                 QStringList(
                     {"11 重设 1:05 shown", "甲,\"乙\" 重设 1:07 hidden", "13 重设 1:20 shown", "14 停止 2:00 shown"}));
        QVERIFY(readFile(ini()).endsWith("[Timer]\r\n13=1:20\r\n"));
        QCOMPARE(readFile(EarlierJournalFileNameFor(journal())), earlier);
        QVERIFY(readFile(journal()).contains(",restored="));
        QCOMPARE(readFile(journal()).count(",restore,"), 4);
    }

    void noStartsEmpty()
    {
        firstRun();
        kill();
        auto seen = startProgram(false);
        QVERIFY(seen->shown);
        QCOMPARE(board->GroupCount(), 0);
        QVERIFY(board->Boxes().isEmpty());
        add("5");
        QCOMPARE(board->Boxes()[0]->pos(), board->SlotPosition(0));
        // The old run stays in the journal; it is not offered again.
        kill();
        seen = startProgram(true);
        QCOMPARE(board->GroupCount(), 1);
        QCOMPARE(number(board->Boxes()[0]), QString("5"));
        QVERIFY(readFile(journal()).contains(",add,2,8,8,waiting,"));
    }

    // Boxes past the 24th come back in the rows below, in sight.
    void boxesPastTheGridComeBackInSight()
    {
        writeFile(ini(), kHandSetColors);
        startProgram(true);
        for (int g = 1; g <= 26; ++g)
            add(QString::number(g));
        start(board->Boxes()[25]);
        pass(4000);
        kill();
        auto seen = startProgram(true);
        QVERIFY(seen->shown);
        QCOMPARE(board->GroupCount(), 26);
        const QList<GroupBox*> boxes = board->Boxes();
        QCOMPARE(boxes.size(), 26);
        for (int k = 0; k < 26; ++k) {
            QCOMPARE(boxes[k]->pos(), board->SlotPosition(k));
            QCOMPARE(number(boxes[k]), QString::number(k + 1));
        }
        QCOMPARE(board->size(), QSize(1372, 911));
        QVERIFY(board->rect().contains(boxes[25]->geometry()));
        QCOMPARE(timer(boxes[25])->Caption(), QString("0:04"));
        QCOMPARE(timer(boxes[25])->Status(), CountUpStatus::Counting);
        add("27"); // the next group goes on after them, as before
        QCOMPARE(board->Boxes().last()->pos(), board->SlotPosition(26));
    }

    void closedRunIsNotOffered()
    {
        writeFile(ini(), kHandSetColors);
        startProgram(true);
        start(add("7"));
        board->AskToClose();
        answer(openQuestion("请先检查计时是否全部停止，确认退出？"), true);
        kill();
        auto seen = startProgram(true);
        QVERIFY(!seen->shown);
        QCOMPARE(board->GroupCount(), 0);
        QCOMPARE(readFile(journal()).count(",close,"), 1);
    }

    // Killed after the journal's stop line and before timer.ini's rename:
    // the next start writes the result into timer.ini, whatever the answer.
    void stopOnlyInTheJournalGoesToTimerIni_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("restored") << true;
        QTest::newRow("declined") << false;
    }
    void stopOnlyInTheJournalGoesToTimerIni()
    {
        QFETCH(bool, yes);
        writeFile(ini(), kHandSetColors);
        startProgram(true);
        GroupBox* b7 = add("7");
        start(b7);
        start(add("8"));
        pass(3000);
        stop(b7);
        QVERIFY(readFile(ini()).endsWith("[Timer]\r\n7=0:03\r\n"));
        writeFile(ini(), kHandSetColors); // the rename never happened
        kill();
        auto seen = startProgram(yes);
        QVERIFY(seen->shown);
        QVERIFY(readFile(ini()).endsWith("[Timer]\r\n7=0:03\r\n"));
        QVERIFY(board->Results().Pending().isEmpty());
        // Once there, it is not written again (timer.ini keeps its bytes).
        const QByteArray before = readFile(ini());
        kill();
        startProgram(yes);
        QCOMPARE(readFile(ini()), before);
    }

    // What stands at the journal's name never holds the start up nor
    // brings down the board: the board comes, nothing is offered.
    void hostileJournalDoesNotStopTheStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a link to /dev/zero") << "zero";
        QTest::newRow("a run that died, its box's text 5 MB long") << "huge";
    }
    void hostileJournalDoesNotStopTheStart()
    {
        QFETCH(QString, kind);
        writeFile(ini(), kHandSetColors);
        const QByteArray name = QFile::encodeName(journal());
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        } else if (kind == "zero") {
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        } else {
            startProgram(true);
            add("7");
            kill();
            // The add line's text made 5 MB long, its check made right.
            QList<QByteArray> lines = readFile(journal()).trimmed().split('\n');
            QList<QByteArray> f = lines.last().split(',');
            QCOMPARE(f[2], QByteArray("add"));
            f[5] = QByteArray(5 << 20, 'x');
            f.removeLast();
            const QByteArray body = f.join(',');
            lines.last() = body + ',' + QByteArray::number(crc32(body), 16).rightJustified(8, '0');
            writeFile(journal(), lines.join('\n') + '\n');
        }
        auto error = catchError();
        auto seen = startProgram(true);
        QVERIFY(!seen->shown);
        QVERIFY(board->isVisible());
        QCOMPARE(board->GroupCount(), 0);
        if (kind != "huge") { // the journal cannot be written: said once
            QTRY_VERIFY(error->shown);
            QCOMPARE(error->text, "Unable to write to " + journal() + ".");
        }
        if (kind == "fifo")
            ::unlink(name.constData()); // QFile::remove would open it
    }

    // A group's text put back from a journal edited by hand is shown as it
    // stands on the board, never read as markup; the questions too are plain
    // text.
    void restoredTextIsShownAsItStands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("an image that runs a script") << "\"><img src=x onerror=alert(1)>";
        QTest::newRow("bold") << "<b>7</b>";
        QTest::newRow("a table") << "<table><tr><td>7</td></tr></table>";
    }
    void restoredTextIsShownAsItStands()
    {
        QFETCH(QString, text);
        writeFile(ini(), kHandSetColors);
        {
            // A run that died with group 7 counting under that text.
            Journal j(journal(), clock, sys);
            j.Opened();
            Group g;
            g.slot = 1;
            g.number = 7;
            g.text = text;
            j.Added(g);
            g.state = GroupState::Running;
            g.startNs = clock.nowNs();
            g.started = WallTime::of(sys.wall);
            j.Started(g);
        }
        kill();
        pass(3000);
        auto seen = startProgram(true);
        QVERIFY(seen->shown);
        QCOMPARE(seen->format, Qt::PlainText);
        QCOMPARE(board->GroupCount(), 1);
        GroupBox* box = board->Boxes()[0];
        QLabel* label = box->numberLabel();
        QCOMPARE(label->text(), text);
        QCOMPARE(shownText(label), text);
        // Drawn so: the same pixels as a label that can only show plain text.
        QLabel plain(box);
        plain.setTextFormat(Qt::PlainText);
        plain.setFont(label->font());
        plain.setPalette(label->palette());
        plain.setText(text);
        plain.setGeometry(label->geometry());
        QCOMPARE(label->grab().toImage(), plain.grab().toImage());
        plain.hide();
        QCOMPARE(box->accessibleName(), QString("第7组"));
        board->grab().save(QDir::temp().filePath("kelvo-restored-markup.png"));
        press(box); // the stop question names the group by its number, as plain text
        QMessageBox* q = openQuestion(stopQuestion(7));
        QVERIFY(q);
        QCOMPARE(q->textFormat(), Qt::PlainText);
    }

    // A run whose process has ended is offered, also while its parent has not
    // collected it (a zombie), and in quick restarts the latest such run; a
    // run whose process still runs is not. On the real system's processes.
    void endedProcessIsGone_data()
    {
        QTest::addColumn<QStringList>("runs"); // the processes of the runs, oldest first
        QTest::addColumn<QStringList>("restored");
        QTest::newRow("a zombie") << QStringList{"zombie"} << QStringList{"7 停止"};
        QTest::newRow("two crashed runs, both zombies")
            << QStringList{"zombie", "zombie"} << QStringList{"7 停止", "8 开始"};
        QTest::newRow("a crashed run, then one that still runs") << QStringList{"zombie", "live"} << QStringList{};
        QTest::newRow("a process that still runs") << QStringList{"live"} << QStringList{};
    }
    void endedProcessIsGone()
    {
        QFETCH(QStringList, runs);
        QFETCH(QStringList, restored);
        SystemInfo& real = SystemInfo::real();
        sys.boot = real.bootId();
        QVERIFY(!sys.boot.isEmpty());
        sys.wall = real.wallNow();
        writeFile(ini(), kHandSetColors);
        for (int i = 0; i < runs.size(); ++i) {
            // Each run in a process of its own: this test's, or a child that
            // has ended by the next start.
            const pid_t pid = runs[i] == "live" ? ::getpid() : zombie();
            QVERIFY(pid > 0);
            if (runs[i] != "live")
                QTRY_COMPARE_WITH_TIMEOUT(stateOf(pid), 'Z', 5000);
            sys.pid = pid;
            sys.processes = {{pid, startTicksOf(pid)}};
            QVERIFY(sys.processes[pid] > 0);
            auto seen = startProgram(true); // the run before it, if any, is offered: its process is not listed
            QCOMPARE(seen->shown, i > 0);
            GroupBox* box = add(QString::number(7 + i));
            if (i == 0)
                start(box);
            pass(1000);
            for (QMessageBox* q : openQuestions())
                delete q;
            board.reset(); // no close question
            settle();
        }
        auto seen = startProgram(true, &real);
        QCOMPARE(seen->shown, !restored.isEmpty());
        QStringList shows;
        for (GroupBox* box : board->Boxes())
            shows << number(box) + ' ' + button(box)->text();
        QCOMPARE(shows, restored);
    }

    void unwritableJournalIsSaidOnce()
    {
        writeFile(ini(), kHandSetColors);
        QVERIFY(QDir().mkpath(journal())); // a folder where the journal should be
        auto error = catchError();
        startProgram(true);
        GroupBox* box = add("7");
        QTRY_VERIFY(error->shown);
        QCOMPARE(error->text, "Unable to write to " + journal() + ".");
        QCOMPARE(error->caption, QString("Kelvo并发计时器"));
        auto again = catchError();
        start(box);
        pass(3000);
        stop(box);
        settle();
        QVERIFY(!again->shown);
        QVERIFY(readFile(ini()).contains("\r\n7=0:03\r\n")); // the board goes on as ever
    }
};

KELVO_TEST_MAIN(RestoreTest)
#include "tst_restore.moc"
