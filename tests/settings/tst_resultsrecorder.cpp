// The results in timer.ini follow the board's groups: every stop is
// recorded as it happens, whatever made it; one that the file refuses is
// kept, said once, and written as soon as the file takes it. The model is
// driven directly, as any command drives it; no window takes part.
#include "common/Errors.h"
#include "model/BoardModel.h"
#include "settings/ResultsRecorder.h"
#include "support/HelperProcess.h"
#include "support/TestFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using support::readFile;
using support::writeFile;

namespace {
const QByteArray kColours = "[SYS]\r\nBackColor=4210752\r\n";
const QByteArray kAllThree = kColours + "[Timer]\r\n7=0:03\r\n8=0:05\r\n9=2:00\r\n";

// A board's groups on a clock the test moves, recorded into a timer.ini.
struct Board {
    ManualClock clock;
    BoardModel model{clock};
    std::unique_ptr<ResultsRecorder> results;

    explicit Board(const QString& ini, int lockTimeoutMs = 3000)
    {
        auto file = std::make_unique<IniFile>(ini);
        file->SetLockTimeoutMs(lockTimeoutMs);
        results = std::make_unique<ResultsRecorder>(model, std::move(file));
    }
    // Adds a group, counts it for the seconds given and stops it; its slot.
    int timeAndStop(qint32 number, int seconds)
    {
        const int slot = model.add(number, QString::number(number));
        return again(slot, seconds);
    }
    // Counts a waiting group for the seconds given and stops it.
    int again(int slot, int seconds)
    {
        model.start(slot);
        clock.advanceMs(seconds * 1000 + 400);
        model.stop(slot);
        return slot;
    }
};

void setWritable(const QString& file, bool writable)
{
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), writable ? 0644 : 0444), 0);
}

// Lets the retry timer go off now, as it does after RetryIntervalMs.
void retryNow(ResultsRecorder& r)
{
    QVERIFY(r.RetryTimer().isActive());
    QVERIFY(QMetaObject::invokeMethod(const_cast<QTimer*>(&r.RetryTimer()), "timeout", Qt::DirectConnection));
}
} // namespace

class ResultsRecorderTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString ini() const { return dir.filePath("timer.ini"); }

private slots:
    void init() { writeFile(ini(), kColours); }

    // Every stop, and only a stop, writes its group's line; a later stop of
    // the same number replaces it. Nothing is recorded before the recorder
    // follows the board (its run is not open yet).
    void stopsAreRecorded()
    {
        Board b(ini());
        b.timeAndStop(5, 1); // before Follow
        QCOMPARE(readFile(ini()), kColours);

        b.results->Follow();
        const int seven = b.timeAndStop(7, 3);
        QCOMPARE(readFile(ini()), kColours + "[Timer]\r\n7=0:03\r\n");
        b.timeAndStop(12, 65);
        b.model.renumber(seven, 7, QStringLiteral("007"));
        b.model.hide(b.model.add(9, QStringLiteral("9"))); // a waiting group cannot be hidden
        QCOMPARE(readFile(ini()), kColours + "[Timer]\r\n7=0:03\r\n12=1:05\r\n");
        b.again(seven, 4);
        QCOMPARE(readFile(ini()), kColours + "[Timer]\r\n7=0:04\r\n12=1:05\r\n");
        b.model.hide(seven);
        QCOMPARE(readFile(ini()), kColours + "[Timer]\r\n7=0:04\r\n12=1:05\r\n");
        QVERIFY(b.results->Pending().isEmpty());
        QVERIFY(!b.results->RetryTimer().isActive());
    }

    // A refused stop is kept and said once per stop; the retry says
    // nothing more; the results kept are written, oldest first, at the
    // next stop, at the retry or at the close (WritePending), whichever
    // comes first once the file takes them.
    void refusedStopsAreKeptUntilTheFileTakesThem_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("then");
        QTest::newRow("a read-only file, then the next stop") << "read-only"
                                                              << "stop";
        QTest::newRow("a read-only file, then the retry") << "read-only"
                                                          << "retry";
        QTest::newRow("another copy holds the lock, then the close") << "lock"
                                                                     << "close";
    }
    void refusedStopsAreKeptUntilTheFileTakesThem()
    {
        QFETCH(QString, cause);
        QFETCH(QString, then);
        Board b(ini(), 200);
        QCOMPARE(b.results->RetryTimer().interval(), ResultsRecorder::RetryIntervalMs);
        QCOMPARE(ResultsRecorder::RetryIntervalMs, 10000);
        b.results->Follow();
        QSignalSpy refused(b.results.get(), &ResultsRecorder::refused);
        std::unique_ptr<HelperProcess> holder;
        if (cause == "lock") {
            holder = std::make_unique<HelperProcess>(QList<QByteArray>{"hold", QFile::encodeName(ini()), "60000"});
            QCOMPARE(holder->readLine(), QByteArray("locked"));
        } else {
            setWritable(ini(), false);
        }

        const int seven = b.timeAndStop(7, 3);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused[0][0].toString(), "Unable to write to " + ini());
        QCOMPARE(refused[0][1].toString(),
                 QString("The result is kept (7=0:03) and is written to the file as soon as it can be."));
        b.timeAndStop(8, 5);
        b.model.renumber(seven, 7, QStringLiteral("7"));
        b.again(seven, 6); // replaces the 0:03 kept
        QCOMPARE(refused.size(), 3);
        QCOMPARE(refused[2][1].toString(),
                 QString("The result is kept (8=0:05, 7=0:06) and is written to the file as soon as it can be."));
        QCOMPARE(b.results->Pending(), QStringList({"8=0:05", "7=0:06"}));
        retryNow(*b.results); // still refused: kept, nothing said
        QCOMPARE(refused.size(), 3);
        QCOMPARE(b.results->Pending(), QStringList({"8=0:05", "7=0:06"}));
        QVERIFY(b.results->RetryTimer().isActive());
        QCOMPARE(readFile(ini()), kColours);
        QVERIFY_THROWS_EXCEPTION(WriteError, b.results->WritePending());

        if (cause == "lock")
            holder.reset(); // the other copy ends
        else
            setWritable(ini(), true);
        QByteArray expected = kColours + "[Timer]\r\n8=0:05\r\n7=0:06\r\n";
        if (then == "stop") {
            b.timeAndStop(3, 1);
            expected += "3=0:01\r\n";
        } else if (then == "retry") {
            retryNow(*b.results);
        } else {
            b.results->WritePending();
        }
        QCOMPARE(readFile(ini()), expected);
        QCOMPARE(refused.size(), 3);
        QVERIFY(b.results->Pending().isEmpty());
        QVERIFY(!b.results->RetryTimer().isActive());
    }

    // The latest stops of an earlier run (from its journal) that timer.ini
    // lacks or holds otherwise are written; the others leave the file as it
    // is, and a file that has them all is not written at all. Refused, the
    // missing ones are kept and said once.
    void missingResultsOfTheLastRun_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("refused");
        const QByteArray two = kColours + "[Timer]\r\n7=0:03\r\n8=1:00\r\n";
        QTest::newRow("all there") << kAllThree << true << false;
        QTest::newRow("all there, the file read-only") << kAllThree << false << false;
        QTest::newRow("one differs, one lacking") << two << true << false;
        QTest::newRow("one differs, one lacking, the file read-only") << two << false << true;
    }
    void missingResultsOfTheLastRun()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, writable);
        QFETCH(bool, refused);
        writeFile(ini(), before);
        setWritable(ini(), writable);
        struct stat was { };
        QCOMPARE(::stat(QFile::encodeName(ini()).constData(), &was), 0);
        Board b(ini());
        QSignalSpy said(b.results.get(), &ResultsRecorder::refused);
        b.results->RecordMissing({{7, "0:03"}, {8, "0:05"}, {9, "2:00"}});
        if (!refused) {
            QCOMPARE(readFile(ini()), kAllThree);
            QCOMPARE(said.size(), 0);
            QVERIFY(b.results->Pending().isEmpty());
            if (before == kAllThree) { // not even rewritten
                struct stat now { };
                QCOMPARE(::stat(QFile::encodeName(ini()).constData(), &now), 0);
                QCOMPARE(now.st_ino, was.st_ino);
                QCOMPARE(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
            }
            return;
        }
        QCOMPARE(readFile(ini()), before);
        QCOMPARE(said.size(), 1);
        QCOMPARE(said[0][0].toString(), "Unable to write to " + ini());
        QCOMPARE(said[0][1].toString(),
                 QString("The results of the last run (8=0:05, 9=2:00) are kept and are "
                         "written to the file as soon as it can be."));
        QCOMPARE(b.results->Pending(), QStringList({"8=0:05", "9=2:00"}));
        setWritable(ini(), true);
        retryNow(*b.results);
        QCOMPARE(readFile(ini()), kAllThree);
        QCOMPARE(said.size(), 1);
    }
};

QTEST_GUILESS_MAIN(ResultsRecorderTest)
#include "tst_resultsrecorder.moc"
