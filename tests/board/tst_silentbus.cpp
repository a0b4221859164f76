// A session bus that takes the connection and never answers: the board and
// its counts go on as ever, the screen-saver inhibition is simply not had.
// The bus is a listening socket nobody reads from, named in
// DBUS_SESSION_BUS_ADDRESS before anything in this process touches the bus.
#include "support/TestSupport.h"

#include "session/IdleInhibitor.h"

#include <QElapsedTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace support;

class SilentBusTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    int m_socket = -1;

private slots:
    void initTestCase()
    {
        const QByteArray path = QFile::encodeName(dir.filePath("bus"));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(m_socket, 16), 0); // connections are taken, never served
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    }
    void cleanupTestCase()
    {
        closeBoard();
        ::close(m_socket);
    }

    void boardAndCountsGoOn()
    {
        // Hang detection only (the bus would hold the thread 25 s a call).
        QElapsedTimer elapsed;
        elapsed.start();
        openBoard(dir.filePath("timer.ini"));
        QVERIFY(board->isVisible());
        GroupBox* box = add("7");
        start(box); // wanted now: the bus is asked, off this thread
        QVERIFY(board->Inhibitor()->Wanted());
        bool turned = false;
        QTimer::singleShot(0, board.get(), [&] { turned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(turned, 2000); // the event loop turns
        pass(2000);
        stop(box);
        QCOMPARE(timer(box)->Caption(), QString("0:02"));
        QVERIFY(readFile(dir.filePath("timer.ini")).endsWith("7=0:02\r\n"));
        QVERIFY(!board->Inhibitor()->Holding());
        QVERIFY2(elapsed.elapsed() < 10000, "the GUI thread waited for the bus");
    }
};

KELVO_TEST_MAIN(SilentBusTest)
#include "tst_silentbus.moc"
