#include "support/FakeScreenSaver.h"

#include <QDBusConnectionInterface>
#include <QMutexLocker>
#include <QStandardPaths>

QSet<uint> FakeScreenSaver::Held() const
{
    // The slots write on the worker thread while the test reads here, so every access to the
    // cookies and the log takes this mutex.
    QMutexLocker lock(&m_mutex);
    return m_held;
}

QStringList FakeScreenSaver::Calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

uint FakeScreenSaver::Inhibit(const QString& applicationName, const QString& reason)
{
    QMutexLocker lock(&m_mutex);
    // Each call takes the next counter value, so cookies handed out by one service differ from
    // each other.
    const uint cookie = ++m_next;
    m_held.insert(cookie);
    m_calls << QStringLiteral("Inhibit %1 %2").arg(applicationName, reason);
    return cookie;
}

void FakeScreenSaver::UnInhibit(uint cookie)
{
    QMutexLocker lock(&m_mutex);
    // Removing a cookie that is not held changes nothing, but the call is still logged.
    m_held.remove(cookie);
    m_calls << QStringLiteral("UnInhibit %1").arg(cookie);
}

PrivateSessionBus::PrivateSessionBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    m_daemon.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return;
    // The daemon writes its address to standard output because of --print-address=1; this loop
    // waits until a whole line is there, giving up after 5 s without data.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_thread.start();
}

PrivateSessionBus::~PrivateSessionBus()
{
    StopService();
    m_thread.quit();
    m_thread.wait();
    // The daemon is first asked to end, and is killed only if it has not ended within 3 s.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

QDBusConnection PrivateSessionBus::Connect(const QString& name) const
{
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateSessionBus::StartService(const QString& objectPath)
{
    // While a service runs, a second StartService returns false and leaves the first one in place.
    if (!Started() || m_service)
        return false;
    m_service = new FakeScreenSaver;
    m_service->moveToThread(&m_thread);
    m_serviceConnection = QStringLiteral("fake-screensaver");
    QDBusConnection bus = Connect(m_serviceConnection);
    return bus.isConnected() && bus.registerObject(objectPath, m_service, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

void PrivateSessionBus::StopService()
{
    if (!m_service)
        return;
    // The service's connection is closed first, so no further call reaches the object while its
    // deletion waits.
    QDBusConnection::disconnectFromBus(m_serviceConnection);
    // The object belongs to the worker thread, so its deletion is left to that thread rather than
    // done here.
    m_service->deleteLater(); // in its own thread
    m_service = nullptr;
}
