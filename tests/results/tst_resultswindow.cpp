// The results window "成绩" on real widgets: the table and what a screen
// reader finds in it, following the board while it records, sorting by
// mouse and by keyboard, new contests, the printed sheet as PDF pages, and
// the board's shortcut that opens it.
#include "TestSupport.h"
#include "app/WebResults.h"
#include "contest/ResultsCsv.h"
#include "journal/Journal.h"
#include "results/ResultsSheet.h"
#include "results/ResultsWindow.h"
#include "results/TeamsDialog.h"
#include "widgets/Dialogs.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTextTable>
#include <QToolTip>

using namespace support;

namespace {

class FakeSystem : public SystemInfo {
public:
    // The wall clock starts at 9:30:00 at UTC+8, an offset of 8 × 3600 s. Nothing moves it but the
    // tests, which step it along with the manual clock, so every wall time in the journal is known
    // exactly.
    QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    QString bootId() const override { return QStringLiteral("8d1f7e0c-0000-4000-8000-000000000001"); }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return 4321; }
    qint64 processStart(qint64) const override { return -1; }
};

// Writes groups' stops as "group:seconds", each a box of its own.
void writeStops(const QString& file, ManualClock& clock, FakeSystem& sys, const QStringList& stops)
{
    // One journal for the whole list. Each entry writes Added, Started and Stopped, with both
    // clocks moved by its seconds in between, so each group starts when the one before it stopped.
    // For "7:75", "3:48", group 3 starts 75 s after group 7.
    Journal j(file, clock, sys);
    j.Opened();
    QHash<qint32, int> slotOf; // a group timed again is its box timed again
    for (const QString& s : stops) {
        // section splits at the first ':': "2:5" gives group 2 and 5 seconds.
        const qint32 group = s.section(u':', 0, 0).toInt();
        const int seconds = s.section(u':', 1).toInt();
        Group g;
        // A group already seen in this call keeps its box, and a new one takes the next box from
        // 1. slotOf lives only for one call, so each call numbers its boxes anew.
        g.slot = slotOf.contains(group) ? slotOf.value(group) : int(slotOf.size()) + 1;
        slotOf.insert(group, g.slot);
        g.number = group;
        g.text = QString::number(group);
        j.Added(g);
        g.state = GroupState::Running;
        g.startNs = clock.nowNs();
        g.started = WallTime::of(sys.wall);
        j.Started(g);
        clock.advanceMs(seconds * 1000);
        sys.wall = sys.wall.addSecs(seconds);
        g.state = GroupState::Stopped;
        g.seconds = seconds;
        g.stopped = WallTime::of(sys.wall);
        j.Stopped(g);
    }
}

// The text of column c in every row, in the model's current row order, so a test reads sorting and
// ranking straight from it.
QStringList column(const ResultsModel& m, int c)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, c).data().toString();
    return out;
}

// Empty when the program is not on the PATH; the PDF tests skip on that.
QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// What the next input dialog offered, and how it was answered: typed
// ("<cancel>" presses Cancel, "<ok>" presses OK on what is offered).
struct Asked {
    // shown stays false if no input dialog came, which each test checks first.
    bool shown = false;
    QString caption, prompt, offered, selected;
    int maxLength = 0;
};
// The handler reads the dialog before answering it, so offered and selected are what the window
// put there. The record is shared so the caller can read it after the dialog has closed.
std::shared_ptr<Asked> answerAsked(const QString& typed, const QString& shotName = QString(),
                                   ManualClock* clock = nullptr)
{
    auto seen = std::make_shared<Asked>();
    whenModal<QInputDialog>([seen, typed, shotName, clock](QInputDialog* d) {
        seen->shown = true;
        seen->caption = d->windowTitle();
        seen->prompt = d->labelText();
        seen->offered = d->textValue();
        // selectedText shows whether the offered name is selected, so that typing would replace
        // it.
        auto* edit = d->findChild<QLineEdit*>();
        QVERIFY(edit);
        seen->selected = edit->selectedText();
        seen->maxLength = edit->maxLength();
        if (!shotName.isEmpty())
            support::saveShot(*d, shotName);
        if (clock) // the operator has seen the dialog: Delete is taken as well as typing
            clock->advanceMs(AnswerGuardMs + 100);
        if (typed == u"<cancel>") {
            cancelInput(d);
        } else if (typed == u"<ok>") {
            auto* buttons = d->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            buttons->button(QDialogButtonBox::Ok)->click();
        } else {
            enterText(d, typed);
        }
    });
    return seen;
}

// The contest lines of a journal: "contest NAME", "rename N NAME", "delete N".
QStringList contestLines(const QString& file)
{
    // An empty list both when the file cannot be opened, as before any journal is written, and
    // when it holds no contest lines.
    QStringList out;
    JournalLineReader reader;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Only whole journal lines are kept; anything else the reader reports is skipped.
        if (reader.Read(line) != JournalLineReader::Kind::Line)
            continue;
        const JournalEntry e = reader.Entry();
        switch (e.event) {
        case JournalEvent::Contest: out << QStringLiteral("contest ") + e.group.name; break;
        case JournalEvent::Rename: out << QStringLiteral("rename %1 %2").arg(e.contest).arg(e.group.name); break;
        case JournalEvent::Delete: out << QStringLiteral("delete %1").arg(e.contest); break;
        default: break;
        }
    }
    return out;
}

} // namespace

// The class declares no clock, board or pass: those come from BoardFixture.
class TestResultsWindow : public QObject, public BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    FakeSystem sys;
    // Counts inits to name each test's folder inside the temporary folder, so no test reads
    // another's journal.
    int n = 0;
    QString folder, file;

private slots:
    void init()
    {
        folder = dir.filePath(QString::number(++n));
        QVERIFY(QDir().mkpath(folder));
        file = folder + QStringLiteral("/timer-journal.csv");
        // Reset because tests move the wall clock forward.
        sys = FakeSystem();
    }
    void cleanup() { closeBoard(); }

    void tableAndScreenReader()
    {
        // The results 75, 48, 75 and 130 rank by seconds. Group 3 (48) comes first, and groups 7
        // and 12 share rank 2. Group 5 takes rank 4, not 3, because two groups share the rank
        // before it. The tie keeps journal order, 7 before 12.
        writeStops(file, clock, sys, {"7:75", "3:48", "12:75", "5:130"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("成绩"));
        QVERIFY(w.isWindow());
        const ResultsModel& m = w.Model();
        QCOMPARE(column(m, ResultsModel::Rank), (QStringList{"1", "2", "2", "4"}));
        QCOMPARE(column(m, ResultsModel::Group), (QStringList{"3", "7", "12", "5"}));
        QCOMPARE(column(m, ResultsModel::Result), (QStringList{"0:48", "1:15", "1:15", "2:10"}));
        // Group 3 started when group 7 stopped, 75 s after 9:30:00, and stopped 48 s later:
        // 9:31:15 and 9:32:03.
        QCOMPARE(m.index(0, ResultsModel::Started).data().toString(), QStringLiteral("2026-12-13 09:31:15"));
        QCOMPARE(m.index(0, ResultsModel::Stopped).data().toString(), QStringLiteral("2026-12-13 09:32:03"));
        QVERIFY(w.StatusLine()->text().contains(QStringLiteral("共 4 条成绩")));
        support::saveShot(w, QStringLiteral("results-window"));

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w.Table());
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("成绩表"));
        QAccessibleTableInterface* t = table->tableInterface();
        QVERIFY(t);
        QCOMPARE(t->rowCount(), 4);
        QCOMPARE(t->columnCount(), 10);
        const QStringList names{"名次", "组号", "文字", "成绩", "秒数", "开始", "停止", "备注", "队伍", "超时"};
        for (int c = 0; c < 10; ++c) {
            // Row 1 is group 7's row, the second in rank order; each of its ten cells reports
            // exactly one header, named by the column's title.
            QAccessibleInterface* cell = t->cellAt(1, c);
            QVERIFY(cell && cell->tableCellInterface());
            const auto headers = cell->tableCellInterface()->columnHeaderCells();
            QCOMPARE(headers.size(), 1);
            const QString name = headers[0]->text(QAccessible::Name);
            // Qt hands out header cells it keeps nowhere: the asker deletes them.
            for (QAccessibleInterface* h : headers)
                QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(h));
            // The name was copied out before the header cells were deleted, so the comparison uses
            // none of them.
            QCOMPARE(name, names[c]);
        }
        QCOMPARE(t->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("7"));
    }

    // A stop on the real board shows in the open window within a second.
    void followsTheBoard()
    {
        // The board writes into the folder's journal, the same file the window reads.
        openBoard(folder + QStringLiteral("/timer.ini"));
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Model().rowCount(), 0);
        GroupBox* a = add(QStringLiteral("4"));
        GroupBox* b = add(QStringLiteral("9"));
        start(a);
        start(b);
        // 61 s on the board: a's stop shows as 1:01.
        pass(61000);
        stop(a);
        // The window picks up the stop by itself, without a Refresh, within the 1000 ms QTRY
        // allows.
        QTRY_COMPARE_WITH_TIMEOUT(w.Model().rowCount(), 1, 1000);
        QCOMPARE(w.Model().index(0, ResultsModel::Result).data().toString(), QStringLiteral("1:01"));
        w.Table()->setCurrentIndex(w.Model().index(0, ResultsModel::Group));
        pass(2000);
        // b stops 2 s after a, at 63 s, so it ranks second behind group 4.
        stop(b);
        QTRY_COMPARE_WITH_TIMEOUT(w.Model().rowCount(), 2, 1000);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"4", "9"}));
        QCOMPARE(column(w.Model(), ResultsModel::Rank), (QStringList{"1", "2"}));
        // The current cell stays on its row.
        QCOMPARE(w.Table()->currentIndex().data().toString(), QStringLiteral("4"));
        // Nothing is read twice.
        w.Follower().Refresh();
        QCOMPARE(w.Model().rowCount(), 2);
    }

    // A group stopped again: every stop shown, the ranking uses the last.
    void aGroupStoppedAgain()
    {
        // 30, 20 and 40 s rank the groups 2, 1, 3.
        writeStops(file, clock, sys, {"1:30", "2:20", "3:40"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"2", "1", "3"}));
        w.Table()->setCurrentIndex(w.Model().index(2, ResultsModel::Group)); // on group 3
        // writeStops numbers boxes anew, so group 1's new stop goes into box 1 again: the same box
        // timed a second time.
        writeStops(file, clock, sys, {"1:10"});
        w.Follower().Refresh();
        // Group 1's new 10 s ranks first. Its earlier 30 s stays as the last row, unranked and
        // noted, so ranks 1 to 3 go to the three groups.
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"1", "2", "3", "1"}));
        QCOMPARE(column(w.Model(), ResultsModel::Rank), (QStringList{"1", "2", "3", ""}));
        QCOMPARE(column(w.Model(), ResultsModel::Result), (QStringList{"0:10", "0:20", "0:40", "0:30"}));
        QCOMPARE(w.Model().index(3, ResultsModel::Note).data().toString(), QStringLiteral("以后一次停止为准"));
        // Group 3 was row 2 before the new stop and is row 2 after it, and the current cell is
        // still on it.
        QCOMPARE(w.Table()->currentIndex().row(), 2);
        QCOMPARE(w.Table()->currentIndex().data().toString(), QStringLiteral("3"));
        // Sorted by group, a new stop goes in at its place.
        w.Model().sort(ResultsModel::Group, Qt::AscendingOrder);
        // Group 2's 5 s comes in a third call and ranks 1, moving group 1's 10 s to rank 2. In
        // group order, each group's replaced stop sits blank beside its latest.
        writeStops(file, clock, sys, {"2:5"});
        w.Follower().Refresh();
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"1", "1", "2", "2", "3"}));
        QCOMPARE(column(w.Model(), ResultsModel::Rank), (QStringList{"2", "", "1", "", "3"}));
    }

    // The window, the printed sheet, the CSV and /api/results show the same
    // columns in the same order, row for row: a replaced stop's blank rank
    // included (blank, empty, null), its note, m:ss against h:mm:ss.
    void everyPlaceShowsTheSameColumns()
    {
        // Group 1 is stopped twice in one call, in the same box, and its 75 s replaces its 30 s.
        // Group 2 ranks 1, group 1 ranks 2, and the 30 s row comes third, unranked.
        writeStops(file, clock, sys, {"1:30", "2:20", "1:75"});
        ResultsWindow w(file, clock, sys);
        const ContestResults& results = w.Follower().Results();
        const ResultsModel& m = w.Model();
        QStringList titles;
        for (int c = 0; c < m.columnCount(); ++c)
            titles << m.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"名次", "组号", "文字", "成绩", "秒数", "开始", "停止", "备注", "队伍", "超时"}));

        // The printed sheet for contest index 0, the first contest.
        const auto doc = SheetDocument(results, 0);
        QTextTable* table = nullptr;
        for (QTextFrame* f : doc->rootFrame()->childFrames())
            if ((table = qobject_cast<QTextTable*>(f)))
                break;
        QVERIFY(table);
        QCOMPARE(table->columns(), m.columnCount());
        // One row more than the model: the header row.
        QCOMPARE(table->rows(), m.rowCount() + 1);
        const auto printed = [&](int row, int col) {
            QTextTableCell cell = table->cellAt(row, col);
            QTextCursor c = cell.firstCursorPosition();
            c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            // The cell's text runs from its first position to its last, with no-break spaces read
            // as plain spaces.
            return c.selectedText().replace(QChar::Nbsp, u' ');
        };
        for (int c = 0; c < m.columnCount(); ++c)
            QCOMPARE(printed(0, c), titles[c]);
        for (int r = 0; r < m.rowCount(); ++r)
            for (int c = 0; c < m.columnCount(); ++c)
                QCOMPARE(printed(r + 1, c), m.index(r, c).data().toString());

        // Lines end in CRLF, so splitting at \n leaves \r on each; csv[0] is the header and csv[3]
        // the third row, the replaced stop. The CSV adds contest and contest_name after the ten
        // columns and writes times as h:mm:ss, 0:00:20 for the window's 0:20.
        const QList<QByteArray> csv = ResultsCsv(results, 0).split('\n');
        QCOMPARE(csv[0],
                 QByteArray("rank,group,text,result,seconds,started,stopped,note,name,over,contest,contest_name\r"));
        QVERIFY2(csv[1].startsWith("1,2,2,0:00:20,20,"), csv[1].constData());
        // With no rank the row starts with a comma. After the note, name and over are empty and
        // contest is 1.
        QVERIFY2(csv[3].startsWith(",1,1,0:00:30,30,") && csv[3].contains(",以后一次停止为准,,,1"), csv[3].constData());

        // Each JSON row has the ten columns as keys. Both key lists are sorted before comparing,
        // so the order of keys does not matter.
        const QJsonArray rows =
            QJsonDocument::fromJson(ResultsSheetJson(results)).object().value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), m.rowCount());
        const QStringList keys{"rank",    "group",   "text", "result", "seconds",
                               "started", "stopped", "note", "name",   "over"};
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonObject row = rows[r].toObject();
            QStringList have = row.keys(), want = keys;
            have.sort();
            want.sort();
            QCOMPARE(have, want);
            QCOMPARE(row.value("group").toInteger(), m.index(r, ResultsModel::Group).data().toLongLong());
            QCOMPARE(row.value("result").toString(), m.index(r, ResultsModel::Result).data().toString());
            QCOMPARE(row.value("note").toString(), m.index(r, ResultsModel::Note).data().toString());
        }
        QCOMPARE(rows[0].toObject().value("rank").toInteger(), 1);
        // A replaced stop's rank is JSON null, where the window and the sheet show it blank and
        // the CSV leaves it empty.
        QVERIFY(rows[2].toObject().value("rank").isNull()); // replaced: no rank
    }

    void sortByMouseAndKeyboard()
    {
        writeStops(file, clock, sys, {"7:75", "3:48", "12:20"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView* header = w.Table()->horizontalHeader();
        // A point 5 px into the group column's header section, half way down.
        const QPoint groupHeader(header->sectionViewportPosition(ResultsModel::Group) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, groupHeader);
        // Groups sort as numbers: 12 comes after 7, where text order would put it before 3.
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"3", "7", "12"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, groupHeader);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"12", "7", "3"}));

        // Keyboard: arrows to the result column, Enter sorts by it.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Table()->setFocus();
        w.Table()->setCurrentIndex(w.Model().index(0, 0));
        // Right is pressed as many times as the Started column's index, which moves the current
        // cell from column 0 onto Started.
        for (int i = 0; i < ResultsModel::Started; ++i)
            QTest::keyClick(w.Table(), Qt::Key_Right);
        QCOMPARE(w.Table()->currentIndex().column(), int(ResultsModel::Started));
        // Enter sorts by the current cell's column, here by start. Group 7 started first, 3
        // started 75 s later and 12 started 123 s later; Enter again reverses that.
        QTest::keyClick(w.Table(), Qt::Key_Return);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"7", "3", "12"}));
        QTest::keyClick(w.Table(), Qt::Key_Return);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"12", "3", "7"}));
        QCOMPARE(header->sortIndicatorSection(), int(ResultsModel::Started));
        QTest::keyClick(w.Table(), Qt::Key_Down);
        QCOMPARE(w.Table()->currentIndex().row(), 1);
    }

    // Tab goes through every control; Enter presses the focused button.
    void keyboardOnly()
    {
        writeStops(file, clock, sys, {"1:10"});
        ResultsWindow w(file, clock, sys);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Focus starts on the contest chooser, and ten Tabs visit the enabled controls in order.
        // Buttons are recorded by their text, other widgets by class name.
        w.ContestChooser()->setFocus();
        QStringList visited;
        for (int i = 0; i < 10; ++i) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            const auto* b = qobject_cast<QPushButton*>(f);
            visited << (b ? b->text() : QString::fromLatin1(f->metaObject()->className()));
            QTest::keyClick(f, Qt::Key_Tab);
        }
        QCOMPARE(visited,
                 (QStringList{"QComboBox", "改名(&R)…", "队伍(&T)…", "QLineEdit", "设定时限", "新比赛", "QTableView",
                              "导出CSV…", "打印…", "存为PDF…"})); // "删除" is disabled: the contest has a result
        w.NewContestButton()->setFocus();
        // Enter on the focused new-contest button opens the name dialog as a click does. "<ok>"
        // takes the offered name, which makes a second contest.
        auto asked = answerAsked(QStringLiteral("<ok>"));
        QTest::keyClick(w.NewContestButton(), Qt::Key_Return);
        QVERIFY(asked->shown);
        QCOMPARE(w.ContestChooser()->count(), 2);
    }

    // "新比赛": a line in the journal; earlier contests stay one choice away.
    void newContest()
    {
        writeStops(file, clock, sys, {"1:10", "2:20"});
        const QByteArray before = readFile(file);
        ResultsWindow w(file, clock, sys);
        w.show();
        QCOMPARE(w.Model().rowCount(), 2);
        // A day later on the wall clock, so the new contest's date differs from the first one's.
        sys.wall = sys.wall.addDays(1);
        auto asked = answerAsked(QStringLiteral("<ok>"));
        QTest::mouseClick(w.NewContestButton(), Qt::LeftButton);
        QVERIFY(asked->shown);
        // The new contest is shown at once, empty, as the second and selected choice.
        QCOMPARE(w.Model().rowCount(), 0);
        QCOMPARE(w.ContestChooser()->count(), 2);
        QCOMPARE(w.ContestChooser()->currentIndex(), 1);
        QVERIFY(w.ContestChooser()->currentText().contains(QStringLiteral("第2场比赛")));
        const QByteArray after = readFile(file);
        // The journal only grows: the old bytes are a prefix of the new ones, and the added part
        // holds a contest line.
        QVERIFY(after.startsWith(before)); // nothing deleted
        QVERIFY(after.mid(before.size()).contains(",contest,"));
        QCOMPARE(ReadJournalFile(file).badLines, 0);
        // No timer.ini is written by making a contest.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/timer.ini")));

        writeStops(file, clock, sys, {"5:30"});
        // The next stop belongs to the new contest and shows without a Refresh.
        QTRY_COMPARE_WITH_TIMEOUT(w.Model().rowCount(), 1, 1000);
        QVERIFY(w.ContestChooser()->itemText(1).contains(QStringLiteral("2026-12-14")));
        // The earlier contest, chosen by keyboard.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.ContestChooser()->setFocus();
        // Up on the focused chooser selects the earlier contest, which shows its two rows again.
        QTest::keyClick(w.ContestChooser(), Qt::Key_Up);
        QCOMPARE(w.ContestChooser()->currentIndex(), 0);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"1", "2"}));
        // A stop of the current contest does not disturb the earlier one shown.
        writeStops(file, clock, sys, {"6:40"});
        w.Follower().Refresh();
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"1", "2"}));
    }

    // "新比赛" asks for the name, a default offered and selected: the
    // contest's number and today's date on the program's clock. Cancel makes
    // nothing; an empty name is refused with a message and asked again; a
    // name is plain text of at most 64 characters, blanks around it dropped.
    void newContestAsksItsName_data()
    {
        QTest::addColumn<QStringList>("typed"); // each asking; "<cancel>", "<ok>" on what is offered, or typed
        QTest::addColumn<QString>("refused");   // the error after the first answer, if any
        QTest::addColumn<QString>("named");     // the new contest's name; null: none made
        const QString empty = QStringLiteral("比赛名称是空的：请写上名称。");
        // The default names contest 3, followed by the date on the wall clock, which was moved a
        // day on.
        QTest::newRow("the default") << QStringList{"<ok>"} << QString() << QStringLiteral("第3场比赛 2026-12-14");
        QTest::newRow("typed") << QStringList{"决赛"} << QString() << QStringLiteral("决赛");
        QTest::newRow("cancelled") << QStringList{"<cancel>"} << QString() << QString();
        // An empty answer brings the refusal, then the same question again.
        QTest::newRow("empty, then cancelled") << QStringList{"", "<cancel>"} << empty << QString();
        QTest::newRow("blanks, then a name") << QStringList{"   ", "复赛"} << empty << QStringLiteral("复赛");
        QTest::newRow("blanks around") << QStringList{"  初赛  "} << QString() << QStringLiteral("初赛");
        // Markup and a spreadsheet formula are stored as typed; the heading shows them as plain
        // text.
        QTest::newRow("markup") << QStringList{"<b>决赛</b>"} << QString() << QStringLiteral("<b>决赛</b>");
        QTest::newRow("a formula") << QStringList{"=cmd|' /C calc'!A0"} << QString()
                                   << QStringLiteral("=cmd|' /C calc'!A0");
        // The field's maximum of 64 cuts 80 characters down to 64 as they are entered, so no
        // refusal comes.
        QTest::newRow("80 characters: the field takes 64")
            << QStringList{QString(80, QChar(u'长'))} << QString() << QString(64, QChar(u'长'));
    }
    void newContestAsksItsName()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, refused);
        QFETCH(QString, named);
        writeStops(file, clock, sys, {"1:10"});
        // The journal now holds the unnamed first contest and a named second one, so the next
        // contest is number 3.
        Journal(file, clock, sys).NewContest(QStringLiteral("初赛"));
        sys.wall = sys.wall.addDays(1);
        const QByteArray before = readFile(file);
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DefaultContestName(), QStringLiteral("第3场比赛 2026-12-14"));

        // Only the "the default" row saves a shot. Passing the clock lets the answer guard's time
        // go by before the answer is given.
        auto asked = answerAsked(
            typed[0],
            QTest::currentDataTag() == QByteArray("the default") ? QStringLiteral("new-contest-dialog") : QString(),
            &clock);
        // error and again are shared because the handlers fill them in during the click below,
        // after these lines have run.
        auto error = std::make_shared<ErrorSeen>();
        std::shared_ptr<Asked> again;
        if (!refused.isEmpty()) {
            // Armed only for rows that expect a refusal. It arms the answer for the next input
            // dialog before pressing OK, so that dialog is caught when the window asks again.
            whenModal<QMessageBox>([&](QMessageBox* box) {
                error->shown = true;
                error->text = box->text();
                again = answerAsked(typed.value(1)); // asked again once the box is closed
                box->button(QMessageBox::Ok)->click();
            });
        }
        QTest::mouseClick(w.NewContestButton(), Qt::LeftButton);
        QVERIFY(asked->shown);
        QCOMPARE(asked->caption, QStringLiteral("新比赛"));
        QCOMPARE(asked->offered, QStringLiteral("第3场比赛 2026-12-14"));
        QCOMPARE(asked->selected, asked->offered); // typing replaces it
        QCOMPARE(asked->maxLength, 64);
        if (!refused.isEmpty()) {
            QVERIFY(error->shown);
            QCOMPARE(error->text, refused);
            QVERIFY(again && again->shown);
            // The second asking offers what was typed the first time, blanks and all, not the
            // default.
            QCOMPARE(again->offered, typed[0]); // what was typed, to mend
        }

        const QStringList lines = contestLines(file);
        // A null named means no contest was made: the file is byte for byte as before, and the
        // chooser still has two choices.
        if (named.isNull()) {
            QCOMPARE(readFile(file), before); // nothing written
            QCOMPARE(w.ContestChooser()->count(), 2);
            return;
        }
        // Exactly one contest line is added, with the name as stored: blanks around it dropped,
        // markup and formula kept.
        QCOMPARE(lines, (QStringList{"contest 初赛", "contest " + named}));
        QCOMPARE(w.ContestChooser()->count(), 3);
        QCOMPARE(w.ContestChooser()->currentIndex(), 2);
        QVERIFY(w.ContestChooser()->currentText().startsWith(named));
        // The new contest is current and third in the chooser, and its text ends with the current
        // mark.
        QVERIFY(w.ContestChooser()->currentText().endsWith(QStringLiteral("（当前）")));
        QCOMPARE(w.Heading()->text(), named);
        QCOMPARE(w.Heading()->textFormat(), Qt::PlainText);
        QCOMPARE(shownText(w.Heading()), named); // as it stands, never markup
        QCOMPARE(w.Model().rowCount(), 0);
        QCoreApplication::processEvents();
        // processEvents lets any layout change from the heading take effect before the width is
        // read; 1040 px is the bound.
        QVERIFY(w.width() <= 1040); // a long name widens nothing
        if (QTest::currentDataTag() == QByteArray("markup"))
            support::saveShot(w, QStringLiteral("window-markup-name"));
        if (named.size() == 64)
            support::saveShot(w, QStringLiteral("window-long-name"));
    }

    // Three quick clicks on "新比赛" no longer make three contests: each asks.
    void threeClicksAskThreeTimes()
    {
        writeStops(file, clock, sys, {"1:10"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Each click waits on its own dialog and cancels it, so three clicks mean three askings
        // and no contest.
        for (int i = 0; i < 3; ++i) {
            auto asked = answerAsked(QStringLiteral("<cancel>"));
            QTest::mouseClick(w.NewContestButton(), Qt::LeftButton);
            QVERIFY(asked->shown);
        }
        // Not even the first contest has a line, because writeStops writes none.
        QCOMPARE(contestLines(file), QStringList());
        QCOMPARE(w.ContestChooser()->count(), 1);
    }

    // What the window writes refuses a name that cannot be one, whoever asks.
    void namesRefusedInCode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refused");
        QTest::newRow("empty") << ""
                               << "比赛名称是空的：请写上名称。";
        QTest::newRow("blanks") << " \t "
                                << "比赛名称是空的：请写上名称。";
        // The literal is split after \x01 because a hex escape takes every hex digit that follows,
        // and b is one. "a\x01b" would be a followed by the single character 0x1b.
        QTest::newRow("a control character") << "a\x01"
                                                "b"
                                             << "比赛名称里有控制字符：请只写文字。";
        QTest::newRow("an escape") << "a\x1b[31mb"
                                   << "比赛名称里有控制字符：请只写文字。";
        // 65 is one over the 64 allowed.
        QTest::newRow("65 characters") << QString(65, QChar(u'名')) << "比赛名称最多64个字。";
    }
    void namesRefusedInCode()
    {
        QFETCH(QString, name);
        QFETCH(QString, refused);
        writeStops(file, clock, sys, {"1:10"});
        const QByteArray before = readFile(file);
        ResultsWindow w(file, clock, sys);
        // NewContest and RenameContest on contest 0 are both called directly, without a dialog,
        // and each refuses with its own error box.
        for (int what = 0; what < 2; ++what) {
            auto error = catchError();
            QVERIFY(!(what == 0 ? w.NewContest(name) : w.RenameContest(0, name)));
            QVERIFY(error->shown);
            QCOMPARE(error->text, refused);
        }
        // Neither refusal wrote a byte.
        QCOMPARE(readFile(file), before);
        // 64 are taken, a tab or line break inside read as a blank.
        QVERIFY(w.NewContest(QString(64, QChar(u'名'))));
        QVERIFY(w.RenameContest(0, QStringLiteral("预赛\t一")));
        // Contest 0 in code is written as contest 1 in the journal.
        QCOMPARE(contestLines(file), (QStringList{"contest " + QString(64, QChar(u'名')), "rename 1 预赛 一"}));
    }

    // "改名" renames the contest shown (the current one or an earlier one);
    // the name heads the window at once. Cancel changes nothing.
    void renameTheShownContest()
    {
        writeStops(file, clock, sys, {"1:10"});
        // Contest 2 carries the date in its name, as a default name would.
        Journal(file, clock, sys).NewContest(QStringLiteral("第2场比赛 2026-12-13"));
        writeStops(file, clock, sys, {"2:20"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Contest 2 is current, and its name heads the window.
        QCOMPARE(w.Heading()->text(), QStringLiteral("第2场比赛 2026-12-13"));
        // The date is in the name: the chooser does not say it twice.
        QCOMPARE(w.ContestChooser()->itemText(1), QStringLiteral("第2场比赛 2026-12-13（当前）"));

        auto asked = answerAsked(QStringLiteral("决赛"), QStringLiteral("rename-dialog"));
        QTest::mouseClick(w.RenameButton(), Qt::LeftButton);
        QVERIFY(asked->shown);
        QCOMPARE(asked->caption, QStringLiteral("比赛改名"));
        QCOMPARE(asked->offered, QStringLiteral("第2场比赛 2026-12-13"));
        // The heading and the chooser change at once; the chooser adds the date after a name that
        // lacks one.
        QCOMPARE(w.Heading()->text(), QStringLiteral("决赛"));
        QCOMPARE(w.ContestChooser()->itemText(1), QStringLiteral("决赛 2026-12-13（当前）"));

        // The earlier contest, chosen, renamed; the current one stays current.
        w.ContestChooser()->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, so the test emits it as a user's choice would.
        emit w.ContestChooser()->activated(0);
        // Contest 1 has no name line, so it is headed by the default for number 1.
        QCOMPARE(w.Heading()->text(), QStringLiteral("第1场比赛"));
        asked = answerAsked(QStringLiteral("预赛"));
        QTest::mouseClick(w.RenameButton(), Qt::LeftButton);
        QVERIFY(asked->shown);
        QCOMPARE(w.ContestChooser()->itemText(0), QStringLiteral("预赛 2026-12-13"));
        QCOMPARE(w.Heading()->text(), QStringLiteral("预赛"));
        // The earlier contest's own row is still the one shown.
        QCOMPARE(column(w.Model(), ResultsModel::Group), QStringList{"1"});

        const QByteArray before = readFile(file);
        asked = answerAsked(QStringLiteral("<cancel>"));
        QTest::mouseClick(w.RenameButton(), Qt::LeftButton);
        QVERIFY(asked->shown);
        QCOMPARE(readFile(file), before);
        // Each rename writes one line with the contest's number counted from 1; the cancel wrote
        // nothing.
        QCOMPARE(contestLines(file), (QStringList{"contest 第2场比赛 2026-12-13", "rename 2 决赛", "rename 1 预赛"}));
        support::saveShot(w, QStringLiteral("window-renamed"));
    }

    // "删除" deletes the contest shown while it has no stop, after a Yes to a
    // question naming it; with a result, or the only contest, the button is
    // disabled, its tool tip says why, and the code refuses it too.
    void deleteAnEmptyContest()
    {
        // Contest 1 has a stop. A, B and <i>C</i> are contests 2 to 4 with none, and C is current.
        writeStops(file, clock, sys, {"1:10"});
        {
            Journal j(file, clock, sys);
            j.NewContest(QStringLiteral("A"));
            j.NewContest(QStringLiteral("B"));
            j.NewContest(QStringLiteral("<i>C</i>"));
        }
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.ContestChooser()->count(), 4);
        QVERIFY(w.DeleteButton()->isEnabled());
        QCOMPARE(w.DeleteButton()->toolTip(), QStringLiteral("删除显示的这场比赛（它还没有成绩）"));

        // B, not the current one: No keeps it, Yes deletes it.
        w.ContestChooser()->setCurrentIndex(2);
        // Chooser index 2 is B, journal contest 3.
        emit w.ContestChooser()->activated(2);
        QCOMPARE(w.Heading()->text(), QStringLiteral("B"));
        const QString askB = QStringLiteral("删除比赛“B”？它没有成绩；删除后不再列出。");
        QTest::mouseClick(w.DeleteButton(), Qt::LeftButton);
        QMessageBox* question = openQuestion(askB);
        QVERIFY(question);
        support::saveShot(*question, QStringLiteral("delete-question"));
        // Each answer is given only after AnswerGuardMs plus a margin have passed on the clock.
        pass(AnswerGuardMs + 100);
        answer(question, false);
        QCOMPARE(w.ContestChooser()->count(), 4);
        QTest::mouseClick(w.DeleteButton(), Qt::LeftButton);
        pass(AnswerGuardMs + 100);
        answer(openQuestion(askB), true);
        QCOMPARE(w.ContestChooser()->count(), 3);
        // After a contest that is not current is deleted, the current one is shown.
        QCOMPARE(w.Heading()->text(), QStringLiteral("<i>C</i>")); // the current one shown
        QCOMPARE(w.ContestChooser()->currentText(), QStringLiteral("<i>C</i> 2026-12-13（当前）"));

        // The current one: deleted, A is current again and a stop goes there.
        QTest::mouseClick(w.DeleteButton(), Qt::LeftButton);
        pass(AnswerGuardMs + 100);
        // The question quotes the name as it stands, markup included.
        answer(openQuestion(QStringLiteral("删除比赛“<i>C</i>”？它没有成绩；删除后不再列出。")), true);
        QCOMPARE(w.ContestChooser()->count(), 2);
        // With B and C gone, A is the newest contest left and becomes current; the stop 7:30 then
        // lands in it.
        QCOMPARE(w.ContestChooser()->currentText(), QStringLiteral("A 2026-12-13（当前）"));
        writeStops(file, clock, sys, {"7:30"});
        w.Follower().Refresh();
        QCOMPARE(column(w.Model(), ResultsModel::Group), QStringList{"7"});
        // Deleted contests keep their lines. The delete lines give journal numbers: 3 for B and 4
        // for C.
        QCOMPARE(contestLines(file),
                 (QStringList{"contest A", "contest B", "contest <i>C</i>", "delete 3", "delete 4"}));

        // A has a result now: the button says why it is disabled.
        QVERIFY(!w.DeleteButton()->isEnabled());
        QCOMPARE(w.DeleteButton()->toolTip(), QStringLiteral("这场比赛已有成绩，不能删除。"));
        support::saveShot(w, QStringLiteral("window-delete-disabled"));
        const QByteArray before = readFile(file);
        // Contest 0 and contest 1 (A) both have results now. A direct call is refused with the
        // tool tip's words and writes nothing.
        for (int contest : {0, 1}) {
            auto error = catchError();
            QVERIFY(!w.DeleteContest(contest));
            QVERIFY(error->shown);
            QCOMPARE(error->text, QStringLiteral("这场比赛已有成绩，不能删除。"));
        }
        QCOMPARE(readFile(file), before);
    }

    // A question still open when a stop comes into the contest: Yes deletes
    // nothing, and says why.
    void aStopBeforeTheAnswerKeepsTheContest()
    {
        writeStops(file, clock, sys, {"1:10"});
        Journal(file, clock, sys).NewContest(QStringLiteral("A"));
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.DeleteButton(), Qt::LeftButton);
        QMessageBox* question = openQuestion(QStringLiteral("删除比赛“A”？它没有成绩；删除后不再列出。"));
        QVERIFY(question);
        // The stop reaches the journal while the question is still open and before the window has
        // read it.
        writeStops(file, clock, sys, {"2:20"}); // before the window reads it
        pass(AnswerGuardMs + 100);
        auto error = catchError();
        answer(question, true);
        // On Yes the window checks again and finds the stop; QTRY gives the error box time to
        // show.
        QTRY_VERIFY(error->shown);
        QCOMPARE(error->text, QStringLiteral("这场比赛已有成绩，不能删除。"));
        // No delete line was written, and the stop shows in A.
        QCOMPARE(contestLines(file), QStringList{"contest A"});
        QCOMPARE(column(w.Model(), ResultsModel::Group), QStringList{"2"});
    }

    void theOnlyContestIsNeverDeleted()
    {
        ResultsWindow w(file, clock, sys); // no journal yet: one empty contest
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.DeleteButton()->isEnabled());
        QCOMPARE(w.DeleteButton()->toolTip(), QStringLiteral("只剩这一场比赛，不能删除。"));
        auto error = catchError();
        QVERIFY(!w.DeleteContest(0));
        QVERIFY(error->shown);
        // The refusal writes nothing, not even a new journal.
        QVERIFY(!QFile::exists(file));
    }

    // The name heads the printout and /api/results, and names the file the
    // export offers: characters a file name may not hold become "_".
    void theNameHeadsEverySheet_data()
    {
        QTest::addColumn<QString>("name"); // empty: a contest line without one, as an older journal has
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("offered");
        // An unnamed contest is headed by its default, the number alone. The file name adds the
        // contest's date after the name.
        QTest::newRow("unnamed") << ""
                                 << "第2场比赛"
                                 << "成绩-第2场比赛 2026-12-13.csv";
        QTest::newRow("named") << "决赛"
                               << "决赛"
                               << "成绩-决赛 2026-12-13.csv";
        // A name that already ends in the date gets no second date.
        QTest::newRow("the date in the name") << "决赛 2026-12-13"
                                              << "决赛 2026-12-13"
                                              << "成绩-决赛 2026-12-13.csv";
        QTest::newRow("characters no file name holds") << "A/B\\C:D*E?F\"G<H>I|J"
                                                       << "A/B\\C:D*E?F\"G<H>I|J"
                                                       << "成绩-A_B_C_D_E_F_G_H_I_J 2026-12-13.csv";
        // Only the slashes change; the dots stay.
        QTest::newRow("dots") << "../.."
                              << "../.."
                              << "成绩-.._.. 2026-12-13.csv";
        // Only a journal written by hand holds these: the window refuses them.
        const QString controls = QStringLiteral(u"A\u0001B\u007FC\u0085D");
        // U+0001, U+007F and U+0085 each become _.
        QTest::newRow("control characters") << controls << controls << "成绩-A_B_C_D 2026-12-13.csv";
    }
    void theNameHeadsEverySheet()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, offered);
        writeStops(file, clock, sys, {"1:10"});
        // The new contest has index 1 and journal number 2, and it is current when the window
        // opens.
        Journal(file, clock, sys).NewContest(name);
        writeStops(file, clock, sys, {"2:20"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const ContestResults& results = w.Follower().Results();
        QCOMPARE(w.Heading()->text(), title);
        // The sheet for index 1 begins with "成绩 · " and the title on a line of its own.
        const auto doc = SheetDocument(results, 1);
        QVERIFY(doc->toPlainText().startsWith(QStringLiteral("成绩 · ") + title + u'\n'));
        const QJsonObject json = QJsonDocument::fromJson(ResultsSheetJson(results)).object();
        // The JSON numbers contests from 1, so index 1 is 2.
        QCOMPARE(json.value("contest").toInt(), 2);
        QCOMPARE(json.value("contest_name").toString(), title);
        QCOMPARE(SheetFileName(results, 1, QStringLiteral(".csv")), offered);

        QPushButton* button = nullptr;
        // The button is found by its text; the last match is kept.
        for (auto* b : w.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("导出CSV…"))
                button = b;
        QVERIFY(button);
        QString seen;
        // The dialog is only read and then rejected, so nothing is written. chosen tells
        // afterwards whether the handler ran.
        auto chosen = whenModal<QFileDialog>([&](QFileDialog* dialog) {
            seen = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            dialog->reject();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(*chosen);
        QCOMPARE(seen, offered);
    }

    // "导出CSV…": the file chosen in the dialog gets the sheet shown (the
    // window keeps m:ss, the file has h:mm:ss); the journal or timer.ini
    // chosen instead is refused in an error box and left as it was.
    void exportButton_data()
    {
        QTest::addColumn<QString>("name");    // in the results folder
        QTest::addColumn<QString>("refusal"); // empty: written
        QTest::newRow("a new file") << "sheet.csv" << QString();
        QTest::newRow("the journal") << "timer-journal.csv"
                                     << "it is the program's journal, which an export never overwrites.";
        QTest::newRow("the earlier versions' journal")
            << "timer-log.csv"
            << "it is the program's journal, which an export never overwrites.";
        QTest::newRow("timer.ini") << "timer.ini"
                                   << "it is the program's results file timer.ini, which an export never overwrites.";
    }
    void exportButton()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        writeStops(file, clock, sys, {"7:75"});
        const QString ini = folder + QStringLiteral("/timer.ini");
        // A timer.ini and a timer-log.csv with known bytes, to show that the export leaves both as
        // they were.
        writeFile(ini, "[Timer]\r\n7=1:15\r\n");
        const QString earlier = folder + QStringLiteral("/timer-log.csv");
        writeFile(earlier, "written by an earlier version\n");
        const QByteArray journalBefore = readFile(file);
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(column(w.Model(), ResultsModel::Result), QStringList{"1:15"});
        QPushButton* button = nullptr;
        for (auto* b : w.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("导出CSV…"))
                button = b;
        QVERIFY(button);

        const QString target = folder + u'/' + name;
        std::shared_ptr<ErrorSeen> error;
        // Inside the file dialog, the handler for the replace question is armed first. For a new
        // target the error catcher is armed at once, for an existing one only after Yes. Either
        // way one is armed before Save is clicked.
        auto chosen = whenModal<QFileDialog>([&](QFileDialog* dialog) {
            dialog->selectFile(target);
            // An existing file: the dialog asks whether to replace it.
            whenModal<QMessageBox>([&](QMessageBox* ask) {
                ask->button(QMessageBox::Yes)->click();
                error = catchError();
            });
            if (!QFileInfo::exists(target))
                error = catchError();
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            // Save is found by its role, not by its text.
            for (QAbstractButton* b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    b->click(); // "Save"
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(*chosen);
        // error is set on both paths, so it is never null here.
        QVERIFY(error);
        if (refusal.isEmpty()) {
            QVERIFY2(!error->shown, qPrintable(error->text));
            const QByteArray csv = readFile(target);
            // A new file starts with the UTF-8 byte order mark and the header. Group 7's row
            // follows a CRLF and reads 0:01:15 where the window shows 1:15.
            QVERIFY(csv.startsWith("\xEF\xBB\xBFrank,group,text,result,seconds"));
            QVERIFY2(csv.contains("\r\n1,7,7,0:01:15,75,"), csv.constData());
        } else {
            QVERIFY(error->shown);
            QCOMPARE(error->icon, QMessageBox::Critical);
            // A refusal is a critical error box naming the target and the reason.
            QCOMPARE(error->text, QStringLiteral("Unable to export to %1: %2").arg(target, refusal));
        }
        // Whatever the row, all three existing files keep their bytes.
        QCOMPARE(readFile(file), journalBefore);
        QCOMPARE(readFile(earlier), QByteArray("written by an earlier version\n"));
        QCOMPARE(readFile(ini), QByteArray("[Timer]\r\n7=1:15\r\n"));
    }

    // The PDF: a title and date, the header row on every page, page numbers.
    void pdfPages()
    {
        if (tool("pdftoppm").isEmpty() || tool("pdftotext").isEmpty())
            QSKIP("pdftoppm and pdftotext (poppler-utils) are not installed");
        QStringList stops;
        // Group g stops after 200 − g s, from 199 down to 80, so groups rank in reverse order. 120
        // rows fill three pages or more.
        for (int g = 1; g <= 120; ++g)
            stops << QStringLiteral("%1:%2").arg(g).arg(200 - g);
        writeStops(file, clock, sys, stops);
        ResultsWindow w(file, clock, sys);
        const QString pdf = folder + QStringLiteral("/sheet.pdf");
        // SavePdf returns an empty string on success and the error text otherwise.
        QCOMPARE(w.SavePdf(pdf), QString());
        const QString copy = QDir::temp().filePath(QStringLiteral("kelvo-results-sheet.pdf")); // to look at
        QFile::remove(copy);
        QFile::copy(pdf, copy);
        QProcess p;
        p.start(tool("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        // pdftotext leaves out the spaces between Chinese characters
        const QString text = QString::fromUtf8(p.readAllStandardOutput()).remove(u' ').remove(QChar::Nbsp);
        // pdftotext ends each page with a form feed, so splitting at \f gives the pages.
        const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        QVERIFY(pages[0].contains(QStringLiteral("成绩·第1场比赛")));
        QVERIFY(pages[0].contains(QStringLiteral("日期：2026-12-13")));
        for (int i = 0; i < pages.size(); ++i) {
            QVERIFY2(pages[i].contains(QStringLiteral("名次")) && pages[i].contains(QStringLiteral("备注")),
                     qPrintable(QStringLiteral("page %1 has no header row").arg(i + 1)));
            // Every page carries its own number and the page count.
            QVERIFY(pages[i].contains(QStringLiteral("第%1页/共%2页").arg(i + 1).arg(pages.size())));
        }
        // With blanks removed, the date and the time run together. Group 1 started at the wall
        // clock's first moment.
        QVERIFY(text.contains(QStringLiteral("2026-12-1309:30:00"))); // group 1's start
        // Pages as images, to look at.
        QProcess::execute(tool("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                           QDir::temp().filePath(QStringLiteral("kelvo-results-sheet"))});
        // A folder that does not exist gives an error text, not an empty string.
        QVERIFY(!w.SavePdf(folder + QStringLiteral("/no/such/folder/sheet.pdf")).isEmpty());
    }

    // A group's text from the journal (edited by hand, say) is shown as it
    // stands: in the table, its tool tip, to a screen reader and on paper.
    void journalTextsAreShownAsTheyStand_data()
    {
        QTest::addColumn<QString>("text");
        // Each row's text is markup, which has to reach every view unchanged.
        QTest::newRow("bold") << "<b>7</b>";
        QTest::newRow("an image") << "<img src=x>";
    }
    void journalTextsAreShownAsTheyStand()
    {
        QFETCH(QString, text);
        {
            // Written straight through Journal, not writeStops, because writeStops sets the text
            // to the number. The group runs 23 s.
            Journal j(file, clock, sys);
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
            clock.advanceMs(23000);
            sys.wall = sys.wall.addSecs(23);
            g.state = GroupState::Stopped;
            g.seconds = 23;
            g.stopped = WallTime::of(sys.wall);
            j.Stopped(g);
        }
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableView* table = w.Table();
        const QModelIndex cell = table->model()->index(0, ResultsModel::Text);
        QCOMPARE(cell.data().toString(), text);

        const QRect r = table->visualRect(cell);
        // A tool-tip help event at the cell's centre, as a hovering mouse would send.
        QHelpEvent tip(QEvent::ToolTip, r.center(), table->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(table->viewport(), &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tip shows the text as written, not rendered.
        QCOMPARE(shownText(QToolTip::text()), text);
        for (QWidget* top : QApplication::topLevelWidgets()) // to look at
            if (top->inherits("QTipLabel"))
                top->grab().save(QDir::temp().filePath(QStringLiteral("kelvo-results-tip.png")));
        w.grab().save(QDir::temp().filePath(QStringLiteral("kelvo-results-markup.png")));
        QToolTip::hideText();

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table);
        // A screen reader gets the raw text too.
        QCOMPARE(a->tableInterface()->cellAt(0, ResultsModel::Text)->text(QAccessible::Name), text);

        // The PDF check needs pdftotext. Without it the row is skipped, after the other views have
        // been checked.
        if (tool("pdftotext").isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString pdf = folder + QStringLiteral("/sheet.pdf");
        QCOMPARE(w.SavePdf(pdf), QString());
        QProcess p;
        p.start(tool("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QString sheet = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(sheet.contains(text), qPrintable(sheet));
    }

    // The status line names the journal's file as it stands, markup and all.
    void statusLineNamesTheFileAsItStands()
    {
        // A folder named with markup, and a folder standing where the journal should be, so the
        // window cannot read a journal there.
        const QString named = folder + QStringLiteral("/<b>x</b>");
        QVERIFY(QDir().mkpath(named + QStringLiteral("/timer-log.csv"))); // a folder, not a journal
        ResultsWindow w(named + QStringLiteral("/timer-log.csv"), clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The status line shows the whole path unrendered, followed by its reason.
        QCOMPARE(shownText(w.StatusLine()), named + QStringLiteral("/timer-log.csv is not a journal file."));
    }

    // "存为PDF…" never writes onto the journal or timer.ini either, nor
    // onto anything but a regular file.
    void pdfNeverOntoRecords()
    {
        writeStops(file, clock, sys, {"7:75"});
        const QString ini = folder + QStringLiteral("/timer.ini");
        writeFile(ini, "[Timer]\r\n7=1:15\r\n");
        const QByteArray before = readFile(file);
        ResultsWindow w(file, clock, sys);
        const QString never = QStringLiteral(", which an export never overwrites.");
        // A refusal names the file, says what it is and that an export never overwrites it; a
        // folder gets a reason of its own.
        QCOMPARE(w.SavePdf(file),
                 QStringLiteral("Unable to export to %1: it is the program's journal").arg(file) + never);
        QCOMPARE(w.SavePdf(ini),
                 QStringLiteral("Unable to export to %1: it is the program's results file timer.ini").arg(ini) + never);
        QCOMPARE(w.SavePdf(folder),
                 QStringLiteral("Unable to export to %1: it is a folder, not a regular file.").arg(folder));
        // The refusals leave both files as they were.
        QCOMPARE(readFile(file), before);
        QCOMPARE(readFile(ini), QByteArray("[Timer]\r\n7=1:15\r\n"));
    }

    // Ctrl+R on the board opens the results of the board's own place.
    // "队伍" by keyboard alone: a row deleted, a name edited, a team added;
    // "确定" writes the changes into the journal, and the sheet shows them.
    void teamsByKeyboard()
    {
        // Three stops, then names for groups 8 and 9 written in one NameTeams call.
        writeStops(file, clock, sys, {"7:75", "8:80", "9:20"});
        {
            Journal j(file, clock, sys);
            j.NameTeams({{8, QStringLiteral("旧名")}, {9, QStringLiteral("九队")}});
        }
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // By result the order is 9 (20 s), 7 (75 s), 8 (80 s), and 7 has no name yet.
        QCOMPARE(column(w.Model(), ResultsModel::Name), (QStringList{"九队", "", "旧名"}));
        QImage shot;
        auto done = whenModal<TeamsDialog>([&shot](TeamsDialog* d) {
            d->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(d));
            QTableWidget* t = d->Table();
            // The cell being edited: its editor, which has the focus.
            const auto editor = [t]() -> QWidget* {
                QWidget* f = QApplication::focusWidget();
                return f && t->isAncestorOf(f) && f != t ? f : nullptr;
            };
            QCOMPARE(d->windowTitle(), QStringLiteral("队伍"));
            // The dialog lists only named groups, by number: 8 and 9.
            QTRY_COMPARE(QApplication::focusWidget(), t); // the table first
            QCOMPARE(t->rowCount(), 2);
            QCOMPARE(t->item(0, 0)->text(), QStringLiteral("8"));
            t->setCurrentCell(1, 0);
            // Delete on a row removes the row.
            QTest::keyClick(t, Qt::Key_Delete); // 9 goes
            QCOMPARE(t->rowCount(), 1);
            t->setCurrentCell(0, 1);
            QTest::keyClick(t, Qt::Key_F2);
            QVERIFY(editor());
            // Ctrl+A selects the old name so that typing replaces it.
            QTest::keyClick(editor(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor(), QStringLiteral("Comets"));
            QTest::keyClick(editor(), Qt::Key_Return);
            QTRY_VERIFY(!editor());
            QTest::keyClick(t, Qt::Key_Insert); // a new row, its number being edited
            QVERIFY(editor());
            QTest::keyClicks(editor(), QStringLiteral("7"));
            QTest::keyClick(editor(), Qt::Key_Return);
            QTRY_VERIFY(!editor());
            QTest::keyClick(t, Qt::Key_Right);
            QTest::keyClick(t, Qt::Key_F2);
            QVERIFY(editor());
            QInputMethodEvent typed; // Chinese comes from the input method
            typed.setCommitString(QStringLiteral("星火队"));
            QApplication::sendEvent(editor(), &typed);
            QTest::keyClick(editor(), Qt::Key_Return);
            QTRY_VERIFY(!editor());
            QCOMPARE(t->item(1, 0)->text(), QStringLiteral("7"));
            QCOMPARE(t->item(1, 1)->text(), QStringLiteral("星火队"));
            QCOMPARE(QApplication::focusWidget(), t);
            shot = d->grab().toImage();
            // Enter on the table, not on a button, accepts the dialog. If the dialog is still
            // open, it is closed so the test cannot hang, and the test fails.
            QTest::keyClick(t, Qt::Key_Return); // the dialog's 确定
            if (d->isVisible()) {
                d->reject();
                QFAIL("Enter on the table did not end the dialog");
            }
        });
        QCOMPARE(w.TeamsButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_T));
        w.TeamsButton()->setFocus();
        // Space on the focused teams button opens the dialog; the Alt+T shortcut is checked just
        // above.
        QTest::keyClick(w.TeamsButton(), Qt::Key_Space);
        QVERIFY(*done);
        shot.save(QDir::temp().filePath(QStringLiteral("kelvo-teams-dialog.png")));
        // After the dialog, 9 has lost its name, 7 is named and 8 renamed. The order by result is
        // unchanged.
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"9", "7", "8"}));
        QCOMPARE(column(w.Model(), ResultsModel::Name), (QStringList{"", "星火队", "Comets"}));
        const QHash<qint32, QString> names = w.Follower().Results().Contests().last().names;
        // The stored names hold just 7 and 8, because removing 9's row removed its name.
        QCOMPARE(names, (QHash<qint32, QString>{{7, "星火队"}, {8, "Comets"}}));
    }

    // A row that is no number and a name is named and keeps the dialog open;
    // nothing is written.
    void teamsRefusedRow_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // Each case goes into row 2, after 8's row. The messages therefore name row 2, and a
        // repeated 8 points back to row 1.
        QTest::newRow("no number") << "x"
                                   << "A" << QStringLiteral("第2行：组号要写成数字。");
        QTest::newRow("number twice") << "8"
                                      << "A" << QStringLiteral("第2行：组号 8 已在第1行。");
        QTest::newRow("no name") << "9"
                                 << " " << QStringLiteral("第2行：队伍名是空的。");
        // 65 characters is one over the 64 allowed.
        QTest::newRow("65 characters") << "9" << QString(65, QChar(u'队'))
                                       << QStringLiteral("第2行：队伍名最多64个字。");
    }

    void teamsRefusedRow()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(QString, error);
        writeStops(file, clock, sys, {"8:80"});
        {
            Journal j(file, clock, sys);
            j.NameTeams({{8, QStringLiteral("八队")}});
        }
        const QByteArray before = readFile(file);
        ResultsWindow w(file, clock, sys);
        w.show();
        auto seen = std::make_shared<ErrorSeen>();
        auto done = whenModal<TeamsDialog>([&](TeamsDialog* d) {
            // AddRow gives the second row. accept() with a bad row leaves the dialog open after
            // the error box, and reject() then closes it.
            d->AddRow();
            d->Table()->item(1, 0)->setText(number);
            d->Table()->item(1, 1)->setText(name);
            seen = catchError();
            d->accept();
            QVERIFY(d->isVisible());
            d->reject();
        });
        w.EditTeams();
        QVERIFY(*done);
        QVERIFY(seen->shown);
        QCOMPARE(seen->text, error);
        // Nothing was written after the refusal.
        QCOMPARE(readFile(file), before);
    }

    // 时限: typed and Enter; the sheet marks the results past it; a text that
    // is no time is said and nothing is written; empty removes it.
    void limitField()
    {
        writeStops(file, clock, sys, {"7:75", "9:20", "8:60"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.LimitField()->text(), QString());
        QCOMPARE(column(w.Model(), ResultsModel::Over), (QStringList{"", "", ""}));
        // Alt+L moves the focus to the limit field.
        QTest::keyClick(&w, Qt::Key_L, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w.LimitField());
        QTest::keyClicks(w.LimitField(), QStringLiteral("1:00"));
        QTest::keyClick(w.LimitField(), Qt::Key_Return);
        // 1:00 is stored as 60000 ms in the current contest. Only group 7's 75 s is over it.
        QCOMPARE(w.Follower().Results().Contests().last().limitMs, 60000);
        // The order by result is unchanged: 9, 8, 7.
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"9", "8", "7"}));
        QCOMPARE(column(w.Model(), ResultsModel::Over), (QStringList{"", "", "超时"})); // at the limit is not over
        w.grab().save(QDir::temp().filePath(QStringLiteral("kelvo-results-limit.png")));

        const QByteArray before = readFile(file);
        auto seen = catchError();
        // 60 is not taken in the seconds place. The message gives the form and says that empty or
        // 0 means no limit, and nothing is written.
        w.LimitField()->setText(QStringLiteral("1:60"));
        w.SetLimitFromField();
        QVERIFY(seen->shown);
        QCOMPARE(seen->text, QStringLiteral("“1:60”不是时限：请写成 分:秒（如 5:00），空或 0 为不限时。"));
        QCOMPARE(readFile(file), before);

        // An empty field sets the limit to 0, and the over marks go.
        w.LimitField()->clear();
        w.SetLimitFromField();
        QCOMPARE(w.Follower().Results().Contests().last().limitMs, 0);
        QCOMPARE(column(w.Model(), ResultsModel::Over), (QStringList{"", "", ""}));
    }

    void boardShortcut()
    {
        openBoard(folder + QStringLiteral("/timer.ini"));
        // The board's place: its folder with a trailing slash, and its timer.ini.
        ResultsPlace place{folder + u'/', folder + QStringLiteral("/timer.ini"), QString()};
        QVERIFY(board->resultsAction->isEnabled());
        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        // Ctrl+R on the active board opens a results window.
        QTest::keyClick(board.get(), Qt::Key_R, Qt::ControlModifier);
        ResultsWindow* shown = nullptr;
        // The window is found among the visible top-level windows.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<ResultsWindow*>(top); r && r->isVisible())
                shown = r;
        QVERIFY(shown);
        // It reads the journal in the board's own folder.
        QCOMPARE(shown->Follower().FileName(), file);
        // Opening the same place again returns the window already open instead of making a second
        // one.
        QCOMPARE(OpenResultsWindow(place), shown); // one window, raised again
        shown->close();
        settle();
    }
};

KELVO_TEST_MAIN(TestResultsWindow)
#include "tst_resultswindow.moc"
