// The results window with a contest server: every room's rows of the shared
// contest beside the board's own, read from a PostgreSQL server of the
// test's own that two boards (processes of their own) send to; ranked
// across the rooms or each room apart; the CSV, the printout and the web
// view's JSON of every room; "新比赛" begun in every room, or refused while
// the server is out of reach.
#include "../rooms/PgServer.h"
#include "TestSupport.h"
#include "app/WebResults.h"
#include "journal/Journal.h"
#include "results/ResultsSheet.h"
#include "results/ResultsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTableView>
#include <QTextDocument>

using namespace support;

namespace {

// A stop of a new group numbered number after seconds on a board process.
void stop(BoardProcess& board, int number, int seconds)
{
    const QByteArray slot = board.Command("add " + QByteArray::number(number)).mid(3);
    QCOMPARE(board.Command("start " + slot), QByteArray("ok"));
    QCOMPARE(board.Command("advance " + QByteArray::number(seconds * 1000)), QByteArray("ok"));
    QCOMPARE(board.Command("stop " + slot), QByteArray("ok"));
}

// The window's rows as "room group rank", in the table's order.
QStringList shownRows(const ResultsModel& m)
{
    const int room = m.columnCount() - 1;
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << QStringLiteral("%1%2:%3").arg(m.data(m.index(r, room)).toString(),
                                             m.data(m.index(r, ResultsModel::Group)).toString(),
                                             m.data(m.index(r, ResultsModel::Rank)).toString());
    return out;
}
} // namespace

class RoomsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void everyRoomInTheWindow();
    void newContestInEveryRoom();

private:
    bool startServer(PgServer& server)
    {
        QString why;
        if (!server.Start(&why)) {
            if (why.contains(QLatin1String("not installed")))
                QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
            else
                QTest::qFail(qPrintable(why), __FILE__, __LINE__);
            return false;
        }
        return true;
    }
};

void RoomsWindowTest::everyRoomInTheWindow()
{
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    const QString folderA = dir.filePath(QStringLiteral("a"));
    BoardProcess a(folderA, server.Conninfo(), QStringLiteral("A"));
    BoardProcess b(dir.filePath(QStringLiteral("b")), server.Conninfo(), QStringLiteral("B"));
    stop(a, 7, 50);
    stop(a, 3, 20);
    stop(b, 7, 40);
    stop(b, 5, 60);
    QTRY_VERIFY_WITH_TIMEOUT(a.Status().startsWith("status connected 0 "), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b.Status().startsWith("status connected 0 "), 30000);

    // Room A's window: its own rows, then every room's once the server is read.
    ResultsWindow w(JournalFileNameFor(folderA + QStringLiteral("/timer.ini")));
    QVERIFY(!w.AllRoomsBox()->isVisibleTo(&w)); // without a server, as before
    const int ownColumns = w.Model().columnCount();
    w.SetContestServer(server.Conninfo());
    w.show();
    QVERIFY(w.AllRoomsBox()->isVisible());
    QVERIFY(w.AllRoomsBox()->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(w.RoomsModel()->rowCount(), 4, 20000);
    QCOMPARE(w.Table()->model(), w.RoomsModel());
    const ResultsModel& rooms = *w.RoomsModel();
    QCOMPARE(rooms.columnCount(), ownColumns + 1);
    QCOMPARE(rooms.headerData(rooms.columnCount() - 1, Qt::Horizontal).toString(), QStringLiteral("房间"));
    // Ranked across the rooms: two rooms' group 7 are two groups.
    QCOMPARE(shownRows(rooms), QStringLiteral("A3:1 B7:2 A7:3 B5:4").split(u' '));
    QCOMPARE(w.StatusLine()->text(), QStringLiteral("所有房间：共 4 条成绩，2 个房间"));
    QVERIFY(w.Heading()->text().endsWith(QStringLiteral(" · 所有房间")));
    QVERIFY(!w.ContestChooser()->isEnabled()); // the shared contest only
    support::saveShot(w, QStringLiteral("window-every-room"));

    // Each room apart: its own 1, 2, ...; the rooms one after the other.
    w.RankingChooser()->setCurrentIndex(1);
    emit w.RankingChooser()->activated(1);
    QCOMPARE(shownRows(rooms), QStringLiteral("A3:1 A7:2 B7:1 B5:2").split(u' '));
    support::saveShot(w, QStringLiteral("window-each-room-apart"));

    // The printout and the CSV are of what the window shows.
    const auto doc = SheetDocument(w.RoomsResults(), 0);
    const QString printed = doc->toPlainText();
    QVERIFY2(printed.contains(QStringLiteral("房间")), qPrintable(printed));
    QTemporaryDir out;
    const QString csvFile = out.filePath(QStringLiteral("rooms.csv"));
    QCOMPARE(w.ExportCsv(csvFile), QString());
    const QList<QByteArray> csv = support::readFile(csvFile).trimmed().split('\n');
    QCOMPARE(csv.size(), 5);
    QVERIFY(csv[0].trimmed().endsWith(",room"));
    QVERIFY(csv[1].trimmed().endsWith(",A"));
    QVERIFY(csv[3].trimmed().endsWith(",B"));

    // The web view's JSON of every room.
    const QJsonObject json = QJsonDocument::fromJson(ResultsSheetJson(w.RoomsResults())).object();
    QCOMPARE(json.value(QStringLiteral("rooms")).toBool(), true);
    QCOMPARE(json.value(QStringLiteral("rows")).toArray().size(), 4);
    QCOMPARE(json.value(QStringLiteral("rows")).toArray()[0].toObject().value(QStringLiteral("room")).toString(),
             QStringLiteral("A"));

    // A stop in room B reaches room A's window by itself. The cell the
    // operator stands on stays on its stop (room A's group 7, moved a row
    // down), and a column they widened keeps its width.
    w.RankingChooser()->setCurrentIndex(0);
    emit w.RankingChooser()->activated(0);
    w.Table()->setFocus();
    w.Table()->setCurrentIndex(rooms.index(2, 3));
    QCOMPARE(shownRows(rooms).value(2), QStringLiteral("A7:3"));
    QHeaderView* header = w.Table()->horizontalHeader();
    header->resizeSection(2, header->sectionSize(2) + 40);
    const int widened = header->sectionSize(2);
    stop(b, 9, 10);
    QTRY_COMPARE_WITH_TIMEOUT(rooms.rowCount(), 5, 20000);
    QCOMPARE(shownRows(rooms).value(0), QStringLiteral("B9:1"));
    QCOMPARE(w.Table()->currentIndex().row(), 3);
    QCOMPARE(w.Table()->currentIndex().column(), 3);
    const QModelIndexList selected = w.Table()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1); // the whole row, as before the reading
    QCOMPARE(selected[0].row(), 3);
    QCOMPARE(shownRows(rooms).value(3), QStringLiteral("A7:4"));
    QCOMPARE(header->sectionSize(2), widened);

    // Off: the board's own rows, as without a server.
    w.AllRoomsBox()->setChecked(false);
    QCOMPARE(w.Table()->model(), &w.Model());
    QCOMPARE(w.Model().rowCount(), 2);
    QVERIFY(w.ContestChooser()->isEnabled());
    QCOMPARE(w.StatusLine()->text(), QStringLiteral("共 2 条成绩"));

    // The server gone: the rows read stay, the window says why.
    w.AllRoomsBox()->setChecked(true);
    server.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(w.StatusLine()->text().contains(QStringLiteral("无法读取比赛服务器")), 20000);
    QCOMPARE(rooms.rowCount(), 5);
    support::saveShot(w, QStringLiteral("window-server-away"));
    a.Kill();
    b.Kill();
}

void RoomsWindowTest::newContestInEveryRoom()
{
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    const QString folderA = dir.filePath(QStringLiteral("a"));
    BoardProcess a(folderA, server.Conninfo(), QStringLiteral("A"));
    BoardProcess b(dir.filePath(QStringLiteral("b")), server.Conninfo(), QStringLiteral("B"));
    stop(b, 1, 30);
    QTRY_VERIFY_WITH_TIMEOUT(b.Status().startsWith("status connected 0 "), 30000);
    const QString journalA = JournalFileNameFor(folderA + QStringLiteral("/timer.ini"));
    ResultsWindow w(journalA);
    w.SetContestServer(server.Conninfo());
    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(w.RoomsModel()->rowCount(), 1, 20000);

    // The question says it begins in every room; the name typed is the
    // contest's in every room, room B's board takes it into its journal.
    auto seen = std::make_shared<QString>();
    whenModal<QInputDialog>([seen](QInputDialog* d) {
        *seen = d->labelText();
        support::saveShot(*d, QStringLiteral("new-contest-every-room"));
        enterText(d, QStringLiteral("复赛"));
    });
    w.StartNewContest();
    QVERIFY2(seen->contains(QStringLiteral("所有房间同时开始")), qPrintable(*seen));
    QVERIFY(support::readFile(journalA).contains(",contest,"));
    QVERIFY(support::readFile(journalA).contains("share"));
    QTRY_VERIFY_WITH_TIMEOUT(b.Command("facts").startsWith("facts 2 复赛 "), 30000);
    // Every room's sheet is of the new contest: room B's earlier stop is not on it.
    QTRY_COMPARE_WITH_TIMEOUT(w.RoomsModel()->rowCount(), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w.Heading()->text().startsWith(QStringLiteral("复赛")), 20000);

    // The server out of reach: refused in one sentence, nothing written.
    server.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(w.StatusLine()->text().contains(QStringLiteral("无法读取比赛服务器")), 20000);
    const QByteArray before = support::readFile(journalA);
    const auto error = catchError();
    w.StartNewContest();
    QVERIFY(error->shown);
    QVERIFY2(error->text.contains(QStringLiteral("没有连上比赛服务器")), qPrintable(error->text));
    QCOMPARE(support::readFile(journalA).count(",contest,"), before.count(",contest,"));
    a.Kill();
    b.Kill();
}

KELVO_TEST_MAIN(RoomsWindowTest)
#include "tst_roomswindow.moc"
