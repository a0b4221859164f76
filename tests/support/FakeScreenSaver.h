#pragma once
// A private D-Bus session bus (its own dbus-daemon) with a stand-in for the
// desktop's screen-saver service on it, for tests of the idle inhibition.
// The service runs in a thread of its own, so a call that blocks the GUI
// thread (the last release) is still answered.
#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QThread>

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // The cookies handed out and not given back yet.
    QSet<uint> Held() const;
    // "Inhibit <app> <reason>" and "UnInhibit <cookie>", in order.
    QStringList Calls() const;

public slots:
    uint Inhibit(const QString& applicationName, const QString& reason);
    void UnInhibit(uint cookie);

private:
    mutable QMutex m_mutex;
    QSet<uint> m_held;
    QStringList m_calls;
    uint m_next = 7000;
};

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    // False when dbus-daemon is missing or did not start.
    bool Started() const { return !m_address.isEmpty(); }
    QString Address() const { return m_address; }
    // A client connection to the bus, named name.
    QDBusConnection Connect(const QString& name) const;

    // Puts the service on the bus at objectPath; false on failure.
    bool StartService(const QString& objectPath = QStringLiteral("/org/freedesktop/ScreenSaver"));
    void StopService();
    FakeScreenSaver* Service() const { return m_service; }

private:
    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    FakeScreenSaver* m_service = nullptr;
    QString m_serviceConnection;
};
