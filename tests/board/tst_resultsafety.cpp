#include "journal/Journal.h"
#include "settings/TimerIni.h"
#include "support/HelperProcess.h"
#include "support/TestSupport.h"
#include "system/FileName.h"
#include "widgets/CountUpLabel.h"

#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

using namespace support;

namespace {
// Records and closes every error box shown while it lives (the settings
// file and the journal beside it may each have one to say).
class ErrorBoxes : public QObject {
public:
    ErrorBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible() && box->icon() == QMessageBox::Critical) {
                texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start(20);
    }
    int count(const QString& text) const { return int(texts.count(text)); }
    QStringList texts;

private:
    QTimer m_timer;
};
} // namespace

// What the operator sees of timer.ini in odd places: the colours the board
// starts with, and what a stop records or says.
class ResultSafetyTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    ManualClock clock;

    static QByteArray colours(const char* eol)
    {
        return QByteArray("[SYS]\r\nBackColor=4210752\r\nLineColor=255\r\nIngColor=65280\r\nNoColor=16711680\r\n"
                          "WaitColor=65535\r\nPnlColor=12632256\r\n")
            .replace("\r\n", eol);
    }

private slots:
    void stop_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("refused");
        QTest::newRow("saved as UTF-8 with BOM, CR line endings") << "bom-cr" << false;
        QTest::newRow("a chain of links") << "links" << false;
        QTest::newRow("the file of another user, this run as root") << "owner" << false;
        QTest::newRow("a folder whose name is GBK bytes") << "gbk" << false;
        QTest::newRow("a FIFO at the name") << "fifo" << true;
        QTest::newRow("another copy holds the lock") << "lock" << true;
        QTest::newRow("another user who may read the folder locks it") << "other-user-lock" << false;
    }
    void stop()
    {
        QFETCH(QString, situation);
        QFETCH(bool, refused);
        if ((situation == "owner" || situation == "other-user-lock") && ::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        QTemporaryDir here;
        QString ini = here.filePath("timer.ini");
        QString file = ini; // where the results land
        std::unique_ptr<HelperProcess> holder;
        if (situation == "bom-cr") {
            writeFile(ini, "\xEF\xBB\xBF" + colours("\r"));
        } else if (situation == "links") {
            file = here.filePath("real.ini");
            writeFile(file, colours("\r\n"));
            QVERIFY(QFile::link("real.ini", here.filePath("mid.ini")));
            QVERIFY(QFile::link("mid.ini", ini));
        } else if (situation == "owner") {
            writeFile(ini, colours("\r\n"));
            QCOMPARE(::chown(QFile::encodeName(ini).constData(), 65534, 65534), 0);
        } else if (situation == "gbk") {
            const QByteArray folder = QFile::encodeName(here.path()) + "/\xbc\xc6\xca\xb1";
            QCOMPARE(::mkdir(folder.constData(), 0755), 0);
            file = ini = DecodeFileName(folder + "/timer.ini");
            const Fd fd(::open(EncodeFileName(ini).constData(), O_WRONLY | O_CREAT, 0644));
            const QByteArray bytes = colours("\r\n");
            QCOMPARE(::write(fd.get(), bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        } else if (situation == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0666), 0);
        } else if (situation == "other-user-lock") {
            // flock(1) as nobody on the folder, which that user may read, holding it
            // in the process the test ends
            // (what any reader of the folder could do).
            writeFile(ini, colours("\r\n"));
            QCOMPARE(::chmod(QFile::encodeName(here.path()).constData(), 0755), 0);
            HelperProcess::Options as;
            as.program = "/usr/bin/flock";
            as.uid = 65534;
            as.gid = 65534;
            if (!QFile::exists("/usr/bin/flock"))
                QSKIP("no flock(1) here");
            holder = std::make_unique<HelperProcess>(
                QList<QByteArray>{"--no-fork", QFile::encodeName(here.path()), "-c", "echo locked; exec sleep 60"}, as);
            QCOMPARE(holder->readLine(), QByteArray("locked"));
        } else if (situation == "lock") {
            writeFile(ini, colours("\r\n"));
            holder = std::make_unique<HelperProcess>(QList<QByteArray>{"hold", QFile::encodeName(ini), "60000"});
            QCOMPARE(holder->readLine(), QByteArray("locked"));
        }

        const QString refusal = "Unable to write to " + ini + ".";
        ErrorBoxes errors;
        auto board = newBoard(ini, clock);
        if (refused)
            QTRY_COMPARE_WITH_TIMEOUT(errors.count(refusal), 1, 10000);
        // The stored colours, or the defaults where nothing could be read.
        QCOMPARE(board->Colors.LineColor, situation == "fifo" ? clLime : Color(255));
        QCOMPARE(board->Colors.BackColor, situation == "fifo" ? clBtnFace : Color(4210752));

        addGroupByKeyboard(board.get(), "7");
        GroupBox* box = board->Boxes().last();
        QTest::mouseClick(box->button(), Qt::LeftButton);
        answer(openQuestion(QStringLiteral("开始计时:第[ 7 ]组")), true);
        clock.advanceMs(3000);
        box->timerLabel()->TimerTick();
        QTest::mouseClick(box->button(), Qt::LeftButton);
        answer(openQuestion(QStringLiteral("停止计时:第[ 7 ]组")), true);
        QCOMPARE(box->timerLabel()->Caption(), QString("0:03"));
        if (refused) {
            QTRY_COMPARE_WITH_TIMEOUT(errors.count(refusal), 2, 10000); // at the confirm and at the stop
            // The result is kept, and written once the file takes it.
            QCOMPARE(board->Results().Pending(), QStringList{"7=0:03"});
            if (situation == "lock") {
                holder.reset(); // the other copy ends: the lock is free
                board->Results().WritePending();
                QVERIFY(board->Results().Pending().isEmpty());
                QVERIFY(readFile(ini).endsWith("[Timer]\r\n7=0:03\r\n"));
            }
            return;
        }
        settle();
        QCOMPARE(errors.texts, QStringList()); // nothing refused, the journal beside it included
        const QByteArray eol = situation == "bom-cr" ? "\r" : "\r\n";
        const QByteArray expected = (situation == "bom-cr" ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + colours(eol)
            + "[Timer]" + eol + "7=0:03" + eol;
        const Fd fd(::open(EncodeFileName(file).constData(), O_RDONLY));
        char buffer[4096];
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        QCOMPARE(QByteArray(buffer, int(std::max<ssize_t>(n, 0))), expected);
        if (situation == "links") {
            QVERIFY(QFileInfo(ini).isSymLink());
            QVERIFY(QFileInfo(here.filePath("mid.ini")).isSymLink());
        }
        if (situation == "owner") {
            struct stat st { };
            ::stat(QFile::encodeName(ini).constData(), &st);
            QCOMPARE(st.st_uid, uid_t(65534));
            QCOMPARE(st.st_gid, gid_t(65534));
        }
        if (situation == "gbk") { // QTemporaryDir cannot name this folder: it goes here
            const QByteArray name = EncodeFileName(ini);
            const QByteArray folder = name.left(name.lastIndexOf('/'));
            ::unlink(name.constData());
            ::unlink((folder + "/timer-journal.csv").constData());
            board.reset(); // the lock of the folder goes with the board
            QCOMPARE(::rmdir(folder.constData()), 0);
        }
    }

    // A run as root (sudo) in a folder someone else owns works there on
    // their behalf: it writes through no link they planted, changes nothing
    // they could not change themselves, and what it makes is theirs.
    void rootInSomeonesFolder_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("their folder and files") << "plain";
        QTest::newRow("a journal a root run left behind") << "root-journal";
        QTest::newRow("links to root's files planted at both names") << "links";
        QTest::newRow("a hard link to root's file planted as timer.ini") << "hardlink";
    }
    void rootInSomeonesFolder()
    {
        QFETCH(QString, situation);
        if (::geteuid() != 0)
            QSKIP("needs root, and a folder given to another user (nobody)");
        QTemporaryDir here, secret; // secret: root's own folder, mode 0700
        const QByteArray folder = QFile::encodeName(here.path());
        QCOMPARE(::chmod(folder.constData(), 0755), 0);
        const QString ini = here.filePath("timer.ini"), log = here.filePath("timer-journal.csv");
        const QString secretIni = secret.filePath("secret.ini"), secretLog = secret.filePath("made-by-root.csv");
        const QByteArray secretBytes = "[SYS]\r\nkey=root's\r\n";
        writeFile(secretIni, secretBytes);
        QCOMPARE(::chmod(QFile::encodeName(secretIni).constData(), 0600), 0);
        if (situation == "links") {
            QVERIFY(QFile::link(secretIni, ini));
            QVERIFY(QFile::link(secretLog, log));
        } else if (situation == "hardlink") {
            QCOMPARE(::link(QFile::encodeName(secretIni).constData(), QFile::encodeName(ini).constData()), 0);
        } else {
            writeFile(ini, colours("\r\n"));
            QCOMPARE(::chown(QFile::encodeName(ini).constData(), 65534, 65534), 0);
        }
        if (situation == "root-journal")
            writeFile(log, JournalHeader()); // root's, as an earlier sudo run left it
        QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);

        ErrorBoxes errors;
        auto board = newBoard(ini, clock);
        addGroupByKeyboard(board.get(), "7");
        GroupBox* box = board->Boxes().last();
        QTest::mouseClick(box->button(), Qt::LeftButton);
        answer(openQuestion(QStringLiteral("开始计时:第[ 7 ]组")), true);
        clock.advanceMs(3000);
        box->timerLabel()->TimerTick();
        QTest::mouseClick(box->button(), Qt::LeftButton);
        answer(openQuestion(QStringLiteral("停止计时:第[ 7 ]组")), true);
        settle();

        const auto ownerOf = [](const QString& name) {
            struct stat st { };
            return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
        };
        if (situation == "plain" || situation == "root-journal") {
            QCOMPARE(errors.texts, QStringList());
            QVERIFY(readFile(ini).endsWith("[Timer]\r\n7=0:03\r\n"));
            QCOMPARE(ownerOf(ini), uid_t(65534));
            QCOMPARE(ownerOf(log), uid_t(65534)); // their next run can write it
            QVERIFY(readFile(log).contains(",stop,1,7,7,stopped,0:03,"));
            // While the board runs, the lock of the folder stays between
            // its writes, theirs too; it goes with the board.
            QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                     QStringList({".timer.lock", "timer-journal.csv", "timer.ini"}));
            QCOMPARE(ownerOf(here.filePath(".timer.lock")), uid_t(65534));
            board.reset();
            QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                     QStringList({"timer-journal.csv", "timer.ini"}));
            return;
        }
        // Nothing written through what was planted; the result is kept.
        QVERIFY(errors.count("Unable to write to " + ini + ".") >= 1);
        QCOMPARE(readFile(secretIni), secretBytes);
        QVERIFY(!QFile::exists(secretLog));
        QCOMPARE(ownerOf(secretIni), uid_t(0));
        QCOMPARE(board->Results().Pending(), QStringList{"7=0:03"});
        if (situation == "links")
            QVERIFY(errors.count("Unable to write to " + log + ".") == 1);
    }
};

KELVO_TEST_MAIN(ResultSafetyTest)
#include "tst_resultsafety.moc"
