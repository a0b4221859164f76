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
    QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    QString bootId() const override { return QStringLiteral("8d1f7e0c-0000-4000-8000-000000000001"); }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return 4321; }
    qint64 processStart(qint64) const override { return -1; }
};

// Writes groups' stops as "group:seconds", each a box of its own.
void writeStops(const QString& file, ManualClock& clock, FakeSystem& sys, const QStringList& stops)
{
    Journal j(file, clock, sys);
    j.Opened();
    int slot = 0;
    for (const QString& s : stops) {
        const qint32 group = s.section(u':', 0, 0).toInt();
        const int seconds = s.section(u':', 1).toInt();
        Group g;
        g.slot = ++slot;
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

QStringList column(const ResultsModel& m, int c)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, c).data().toString();
    return out;
}

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

class TestResultsWindow : public QObject, public BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    FakeSystem sys;
    int n = 0;
    QString folder, file;

private slots:
    void init()
    {
        folder = dir.filePath(QString::number(++n));
        QVERIFY(QDir().mkpath(folder));
        file = folder + QStringLiteral("/timer-journal.csv");
        sys = FakeSystem();
    }
    void cleanup() { closeBoard(); }

    void tableAndScreenReader()
    {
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
        QCOMPARE(m.index(0, ResultsModel::Started).data().toString(), QStringLiteral("2026-12-13 09:31:15"));
        QCOMPARE(m.index(0, ResultsModel::Stopped).data().toString(), QStringLiteral("2026-12-13 09:32:03"));
        QVERIFY(w.StatusLine()->text().contains(QStringLiteral("共 4 条成绩")));
        w.grab().save(QDir::temp().filePath(QStringLiteral("kelvo-results-window.png")));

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
            QAccessibleInterface* cell = t->cellAt(1, c);
            QVERIFY(cell && cell->tableCellInterface());
            const auto headers = cell->tableCellInterface()->columnHeaderCells();
            QCOMPARE(headers.size(), 1);
            const QString name = headers[0]->text(QAccessible::Name);
            // Qt hands out header cells it keeps nowhere: the asker deletes them.
            for (QAccessibleInterface* h : headers)
                QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(h));
            QCOMPARE(name, names[c]);
        }
        QCOMPARE(t->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("7"));
    }

    // A stop on the real board shows in the open window within a second.
    void followsTheBoard()
    {
        openBoard(folder + QStringLiteral("/timer.ini"));
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Model().rowCount(), 0);
        GroupBox* a = add(QStringLiteral("4"));
        GroupBox* b = add(QStringLiteral("9"));
        start(a);
        start(b);
        pass(61000);
        stop(a);
        QTRY_COMPARE_WITH_TIMEOUT(w.Model().rowCount(), 1, 1000);
        QCOMPARE(w.Model().index(0, ResultsModel::Result).data().toString(), QStringLiteral("1:01"));
        w.Table()->setCurrentIndex(w.Model().index(0, ResultsModel::Group));
        pass(2000);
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
        writeStops(file, clock, sys, {"1:30", "2:20", "3:40"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"2", "1", "3"}));
        w.Table()->setCurrentIndex(w.Model().index(2, ResultsModel::Group)); // on group 3
        writeStops(file, clock, sys, {"1:10"});
        w.Follower().Refresh();
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"1", "2", "3", "1"}));
        QCOMPARE(column(w.Model(), ResultsModel::Rank), (QStringList{"1", "2", "3", ""}));
        QCOMPARE(column(w.Model(), ResultsModel::Result), (QStringList{"0:10", "0:20", "0:40", "0:30"}));
        QCOMPARE(w.Model().index(3, ResultsModel::Note).data().toString(), QStringLiteral("以后一次停止为准"));
        QCOMPARE(w.Table()->currentIndex().row(), 2);
        QCOMPARE(w.Table()->currentIndex().data().toString(), QStringLiteral("3"));
        // Sorted by group, a new stop goes in at its place.
        w.Model().sort(ResultsModel::Group, Qt::AscendingOrder);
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
        writeStops(file, clock, sys, {"1:30", "2:20", "1:75"});
        ResultsWindow w(file, clock, sys);
        const ContestResults& results = w.Follower().Results();
        const ResultsModel& m = w.Model();
        QStringList titles;
        for (int c = 0; c < m.columnCount(); ++c)
            titles << m.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"名次", "组号", "文字", "成绩", "秒数", "开始", "停止", "备注", "队伍", "超时"}));

        const auto doc = SheetDocument(results, 0);
        QTextTable* table = nullptr;
        for (QTextFrame* f : doc->rootFrame()->childFrames())
            if ((table = qobject_cast<QTextTable*>(f)))
                break;
        QVERIFY(table);
        QCOMPARE(table->columns(), m.columnCount());
        QCOMPARE(table->rows(), m.rowCount() + 1);
        const auto printed = [&](int row, int col) {
            QTextTableCell cell = table->cellAt(row, col);
            QTextCursor c = cell.firstCursorPosition();
            c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            return c.selectedText().replace(QChar::Nbsp, u' ');
        };
        for (int c = 0; c < m.columnCount(); ++c)
            QCOMPARE(printed(0, c), titles[c]);
        for (int r = 0; r < m.rowCount(); ++r)
            for (int c = 0; c < m.columnCount(); ++c)
                QCOMPARE(printed(r + 1, c), m.index(r, c).data().toString());

        const QList<QByteArray> csv = ResultsCsv(results, 0).split('\n');
        QCOMPARE(csv[0], QByteArray("rank,group,text,result,seconds,started,stopped,note,name,over,contest\r"));
        QVERIFY2(csv[1].startsWith("1,2,2,0:00:20,20,"), csv[1].constData());
        QVERIFY2(csv[3].startsWith(",1,1,0:00:30,30,") && csv[3].contains(",以后一次停止为准,,,1"), csv[3].constData());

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
        QVERIFY(rows[2].toObject().value("rank").isNull()); // replaced: no rank
    }

    void sortByMouseAndKeyboard()
    {
        writeStops(file, clock, sys, {"7:75", "3:48", "12:20"});
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView* header = w.Table()->horizontalHeader();
        const QPoint groupHeader(header->sectionViewportPosition(ResultsModel::Group) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, groupHeader);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"3", "7", "12"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, groupHeader);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"12", "7", "3"}));

        // Keyboard: arrows to the result column, Enter sorts by it.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Table()->setFocus();
        w.Table()->setCurrentIndex(w.Model().index(0, 0));
        for (int i = 0; i < ResultsModel::Started; ++i)
            QTest::keyClick(w.Table(), Qt::Key_Right);
        QCOMPARE(w.Table()->currentIndex().column(), int(ResultsModel::Started));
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
        w.ContestChooser()->setFocus();
        QStringList visited;
        for (int i = 0; i < 9; ++i) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            const auto* b = qobject_cast<QPushButton*>(f);
            visited << (b ? b->text() : QString::fromLatin1(f->metaObject()->className()));
            QTest::keyClick(f, Qt::Key_Tab);
        }
        QCOMPARE(visited,
                 (QStringList{"QComboBox", "队伍(&T)…", "QLineEdit", "设定时限", "新比赛", "QTableView", "导出CSV…",
                              "打印…", "存为PDF…"}));
        w.NewContestButton()->setFocus();
        QTest::keyClick(w.NewContestButton(), Qt::Key_Return);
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
        sys.wall = sys.wall.addDays(1);
        QTest::mouseClick(w.NewContestButton(), Qt::LeftButton);
        QCOMPARE(w.Model().rowCount(), 0);
        QCOMPARE(w.ContestChooser()->count(), 2);
        QCOMPARE(w.ContestChooser()->currentIndex(), 1);
        QVERIFY(w.ContestChooser()->currentText().contains(QStringLiteral("第2场比赛")));
        const QByteArray after = readFile(file);
        QVERIFY(after.startsWith(before)); // nothing deleted
        QVERIFY(after.mid(before.size()).contains(",contest,"));
        QCOMPARE(ReadJournalFile(file).badLines, 0);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/timer.ini")));

        writeStops(file, clock, sys, {"5:30"});
        QTRY_COMPARE_WITH_TIMEOUT(w.Model().rowCount(), 1, 1000);
        QVERIFY(w.ContestChooser()->itemText(1).contains(QStringLiteral("2026-12-14")));
        // The earlier contest, chosen by keyboard.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.ContestChooser()->setFocus();
        QTest::keyClick(w.ContestChooser(), Qt::Key_Up);
        QCOMPARE(w.ContestChooser()->currentIndex(), 0);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"1", "2"}));
        // A stop of the current contest does not disturb the earlier one shown.
        writeStops(file, clock, sys, {"6:40"});
        w.Follower().Refresh();
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"1", "2"}));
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
            for (QAbstractButton* b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    b->click(); // "Save"
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(*chosen);
        QVERIFY(error);
        if (refusal.isEmpty()) {
            QVERIFY2(!error->shown, qPrintable(error->text));
            const QByteArray csv = readFile(target);
            QVERIFY(csv.startsWith("\xEF\xBB\xBFrank,group,text,result,seconds"));
            QVERIFY2(csv.contains("\r\n1,7,7,0:01:15,75,"), csv.constData());
        } else {
            QVERIFY(error->shown);
            QCOMPARE(error->icon, QMessageBox::Critical);
            QCOMPARE(error->text, QStringLiteral("Unable to export to %1: %2").arg(target, refusal));
        }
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
        for (int g = 1; g <= 120; ++g)
            stops << QStringLiteral("%1:%2").arg(g).arg(200 - g);
        writeStops(file, clock, sys, stops);
        ResultsWindow w(file, clock, sys);
        const QString pdf = folder + QStringLiteral("/sheet.pdf");
        QCOMPARE(w.SavePdf(pdf), QString());
        const QString copy = QDir::temp().filePath(QStringLiteral("kelvo-results-sheet.pdf")); // to look at
        QFile::remove(copy);
        QFile::copy(pdf, copy);
        QProcess p;
        p.start(tool("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        // pdftotext leaves out the spaces between Chinese characters
        const QString text = QString::fromUtf8(p.readAllStandardOutput()).remove(u' ').remove(QChar::Nbsp);
        const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        QVERIFY(pages[0].contains(QStringLiteral("成绩·第1场比赛")));
        QVERIFY(pages[0].contains(QStringLiteral("日期：2026-12-13")));
        for (int i = 0; i < pages.size(); ++i) {
            QVERIFY2(pages[i].contains(QStringLiteral("名次")) && pages[i].contains(QStringLiteral("备注")),
                     qPrintable(QStringLiteral("page %1 has no header row").arg(i + 1)));
            QVERIFY(pages[i].contains(QStringLiteral("第%1页/共%2页").arg(i + 1).arg(pages.size())));
        }
        QVERIFY(text.contains(QStringLiteral("2026-12-1309:30:00"))); // group 1's start
        // Pages as images, to look at.
        QProcess::execute(tool("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                           QDir::temp().filePath(QStringLiteral("kelvo-results-sheet"))});
        QVERIFY(!w.SavePdf(folder + QStringLiteral("/no/such/folder/sheet.pdf")).isEmpty());
    }

    // A group's text from the journal (edited by hand, say) is shown as it
    // stands: in the table, its tool tip, to a screen reader and on paper.
    void journalTextsAreShownAsTheyStand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << "<b>7</b>";
        QTest::newRow("an image") << "<img src=x>";
    }
    void journalTextsAreShownAsTheyStand()
    {
        QFETCH(QString, text);
        {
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
        QHelpEvent tip(QEvent::ToolTip, r.center(), table->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(table->viewport(), &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(shownText(QToolTip::text()), text);
        for (QWidget* top : QApplication::topLevelWidgets()) // to look at
            if (top->inherits("QTipLabel"))
                top->grab().save(QDir::temp().filePath(QStringLiteral("kelvo-results-tip.png")));
        w.grab().save(QDir::temp().filePath(QStringLiteral("kelvo-results-markup.png")));
        QToolTip::hideText();

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table);
        QCOMPARE(a->tableInterface()->cellAt(0, ResultsModel::Text)->text(QAccessible::Name), text);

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
        const QString named = folder + QStringLiteral("/<b>x</b>");
        QVERIFY(QDir().mkpath(named + QStringLiteral("/timer-log.csv"))); // a folder, not a journal
        ResultsWindow w(named + QStringLiteral("/timer-log.csv"), clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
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
        QCOMPARE(w.SavePdf(file),
                 QStringLiteral("Unable to export to %1: it is the program's journal").arg(file) + never);
        QCOMPARE(w.SavePdf(ini),
                 QStringLiteral("Unable to export to %1: it is the program's results file timer.ini").arg(ini) + never);
        QCOMPARE(w.SavePdf(folder),
                 QStringLiteral("Unable to export to %1: it is a folder, not a regular file.").arg(folder));
        QCOMPARE(readFile(file), before);
        QCOMPARE(readFile(ini), QByteArray("[Timer]\r\n7=1:15\r\n"));
    }

    // Ctrl+R on the board opens the results of the board's own place.
    // "队伍" by keyboard alone: a row deleted, a name edited, a team added;
    // "确定" writes the changes into the journal, and the sheet shows them.
    void teamsByKeyboard()
    {
        writeStops(file, clock, sys, {"7:75", "8:80", "9:20"});
        {
            Journal j(file, clock, sys);
            j.NameTeams({{8, QStringLiteral("旧名")}, {9, QStringLiteral("九队")}});
        }
        ResultsWindow w(file, clock, sys);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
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
            QTRY_COMPARE(QApplication::focusWidget(), t); // the table first
            QCOMPARE(t->rowCount(), 2);
            QCOMPARE(t->item(0, 0)->text(), QStringLiteral("8"));
            t->setCurrentCell(1, 0);
            QTest::keyClick(t, Qt::Key_Delete); // 9 goes
            QCOMPARE(t->rowCount(), 1);
            t->setCurrentCell(0, 1);
            QTest::keyClick(t, Qt::Key_F2);
            QVERIFY(editor());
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
            QTest::keyClick(t, Qt::Key_Return); // the dialog's 确定
            if (d->isVisible()) {
                d->reject();
                QFAIL("Enter on the table did not end the dialog");
            }
        });
        QCOMPARE(w.TeamsButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_T));
        w.TeamsButton()->setFocus();
        QTest::keyClick(w.TeamsButton(), Qt::Key_Space);
        QVERIFY(*done);
        shot.save(QDir::temp().filePath(QStringLiteral("kelvo-teams-dialog.png")));
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"9", "7", "8"}));
        QCOMPARE(column(w.Model(), ResultsModel::Name), (QStringList{"", "星火队", "Comets"}));
        const QHash<qint32, QString> names = w.Follower().Results().Contests().last().names;
        QCOMPARE(names, (QHash<qint32, QString>{{7, "星火队"}, {8, "Comets"}}));
    }

    // A row that is no number and a name is named and keeps the dialog open;
    // nothing is written.
    void teamsRefusedRow_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("no number") << "x"
                                   << "A" << QStringLiteral("第2行：组号要写成数字。");
        QTest::newRow("number twice") << "8"
                                      << "A" << QStringLiteral("第2行：组号 8 已在第1行。");
        QTest::newRow("no name") << "9"
                                 << " " << QStringLiteral("第2行：队伍名是空的。");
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
        QTest::keyClick(&w, Qt::Key_L, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w.LimitField());
        QTest::keyClicks(w.LimitField(), QStringLiteral("1:00"));
        QTest::keyClick(w.LimitField(), Qt::Key_Return);
        QCOMPARE(w.Follower().Results().Contests().last().limitMs, 60000);
        QCOMPARE(column(w.Model(), ResultsModel::Group), (QStringList{"9", "8", "7"}));
        QCOMPARE(column(w.Model(), ResultsModel::Over), (QStringList{"", "", "超时"})); // at the limit is not over
        w.grab().save(QDir::temp().filePath(QStringLiteral("kelvo-results-limit.png")));

        const QByteArray before = readFile(file);
        auto seen = catchError();
        w.LimitField()->setText(QStringLiteral("1:60"));
        w.SetLimitFromField();
        QVERIFY(seen->shown);
        QCOMPARE(seen->text, QStringLiteral("“1:60”不是时限：请写成 分:秒（如 5:00），空或 0 为不限时。"));
        QCOMPARE(readFile(file), before);

        w.LimitField()->clear();
        w.SetLimitFromField();
        QCOMPARE(w.Follower().Results().Contests().last().limitMs, 0);
        QCOMPARE(column(w.Model(), ResultsModel::Over), (QStringList{"", "", ""}));
    }

    void boardShortcut()
    {
        openBoard(folder + QStringLiteral("/timer.ini"));
        ResultsPlace place{folder + u'/', folder + QStringLiteral("/timer.ini"), QString()};
        QVERIFY(board->resultsAction->isEnabled());
        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        QTest::keyClick(board.get(), Qt::Key_R, Qt::ControlModifier);
        ResultsWindow* shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<ResultsWindow*>(top); r && r->isVisible())
                shown = r;
        QVERIFY(shown);
        QCOMPARE(shown->Follower().FileName(), file);
        QCOMPARE(OpenResultsWindow(place), shown); // one window, raised again
        shown->close();
        settle();
    }
};

KELVO_TEST_MAIN(TestResultsWindow)
#include "tst_resultswindow.moc"
