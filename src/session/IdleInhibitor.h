#pragma once
// Keeps the desktop from blanking the screen or locking it while the
// program wants it awake: an idle inhibition taken through the
// freedesktop screen-saver interface (org.freedesktop.ScreenSaver on the
// session bus), released when no longer wanted and when the object ends.
// Without a session bus or without that service it does nothing and says
// nothing. Calls go out asynchronously, so a slow or hung service never
// stalls the window; only the last release (at the end) waits, briefly.
// On the session bus the connection itself is made only when first wanted,
// in a thread of its own: a bus that accepts and never answers delays no
// window and no action, it only means no inhibition.
#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

class IdleInhibitor : public QObject {
    Q_OBJECT
public:
    static QString Service();         // org.freedesktop.ScreenSaver
    static QStringList ObjectPaths(); // tried in this order
    static constexpr int CallTimeoutMs = 2000;

    // On the session bus, connected when first wanted, off this thread.
    IdleInhibitor(const QString& appName, const QString& reason, QObject* parent = nullptr);
    // On the given bus.
    IdleInhibitor(const QString& appName, const QString& reason, QDBusConnection bus, QObject* parent = nullptr);
    ~IdleInhibitor() override; // releases, waiting at most CallTimeoutMs

    // Wanted: hold an inhibition while true, none while false.
    void SetWanted(bool wanted);
    bool Wanted() const { return m_wanted; }
    // Whether the session bus is still being connected to.
    bool Connecting() const { return m_connecting; }
    // True while a cookie is held (the service granted the inhibition).
    bool Holding() const { return m_state == State::Held; }
    quint32 Cookie() const { return m_cookie; }

    // Releases a held inhibition now and waits for the service (at most
    // CallTimeoutMs); for the end of the program.
    void ReleaseNow();

signals:
    // The inhibition was granted (true) or has been let go (false).
    void HoldingChanged(bool holding);

private:
    enum class State { Idle, Requesting, Held };
    void request(int pathIndex);
    void onInhibitReply(QDBusPendingCallWatcher* w, int pathIndex);
    void sendUnInhibit(bool wait);
    void connectInBackground();
    void onConnected(const QDBusConnection& bus);

    QDBusConnection m_bus;
    bool m_lazy = false;       // the session bus, not connected to yet
    bool m_connecting = false; // its connection is being made
    QString m_appName, m_reason;
    bool m_wanted = false;
    State m_state = State::Idle;
    quint32 m_cookie = 0;
    QString m_path; // where the held cookie came from
    QDBusPendingCallWatcher* m_pending = nullptr;
    int m_pendingPath = 0; // index into ObjectPaths() of the request out
};
