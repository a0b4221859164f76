#include "session/IdleInhibitor.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <system_error>
#include <thread>

QString IdleInhibitor::Service()
{
    return QStringLiteral("org.freedesktop.ScreenSaver");
}

QStringList IdleInhibitor::ObjectPaths()
{
    // The standard path first; some desktops serve the interface only at
    // the short one.
    return {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
}

IdleInhibitor::IdleInhibitor(const QString& appName, const QString& reason, QObject* parent)
    : QObject(parent), m_bus(QString()), m_lazy(true), m_appName(appName), m_reason(reason)
{
}

IdleInhibitor::IdleInhibitor(const QString& appName, const QString& reason, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(appName), m_reason(reason)
{
}

void IdleInhibitor::connectInBackground()
{
    m_lazy = false;
    m_connecting = true;
    // Connecting waits for the bus's answer: never on this thread.
    try {
        std::thread([self = QPointer<IdleInhibitor>(this)] {
            const QDBusConnection bus = QDBusConnection::sessionBus();
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [self, bus] {
                        if (self)
                            self->onConnected(bus);
                    },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        m_connecting = false; // no thread to spare: no inhibition
    }
}

void IdleInhibitor::onConnected(const QDBusConnection& bus)
{
    m_connecting = false;
    m_bus = bus;
    if (m_wanted && m_state == State::Idle)
        request(0);
}

IdleInhibitor::~IdleInhibitor()
{
    ReleaseNow();
}

void IdleInhibitor::SetWanted(bool wanted)
{
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    if (wanted) {
        if (m_lazy)
            connectInBackground(); // asks once connected
        else if (m_state == State::Idle && !m_connecting)
            request(0);
        // Requesting: the reply keeps the cookie.
    } else if (m_state == State::Held) {
        sendUnInhibit(false);
    }
    // Requesting while no longer wanted: the reply gives the cookie back.
}

void IdleInhibitor::request(int pathIndex)
{
    if (!m_bus.isConnected())
        return; // no session bus: nothing to ask
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service(), ObjectPaths().at(pathIndex), Service(), QStringLiteral("Inhibit"));
    call << m_appName << m_reason;
    m_state = State::Requesting;
    m_pendingPath = pathIndex;
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeoutMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
            [this, pathIndex](QDBusPendingCallWatcher* w) { onInhibitReply(w, pathIndex); });
}

void IdleInhibitor::onInhibitReply(QDBusPendingCallWatcher* w, int pathIndex)
{
    if (w != m_pending)
        return;
    m_pending = nullptr;
    w->deleteLater();
    const QDBusPendingReply<quint32> reply = *w;
    if (reply.isError()) {
        m_state = State::Idle;
        const QDBusError::ErrorType type = reply.error().type();
        const bool elsewhere = type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod
            || type == QDBusError::UnknownInterface;
        if (m_wanted && elsewhere && pathIndex + 1 < ObjectPaths().size())
            request(pathIndex + 1);
        return; // no screen saver to ask (or it refused): carry on without
    }
    m_cookie = reply.value();
    m_path = ObjectPaths().at(pathIndex);
    m_state = State::Held;
    emit HoldingChanged(true);
    if (!m_wanted)
        sendUnInhibit(false); // the last group stopped while the request was out
}

void IdleInhibitor::sendUnInhibit(bool wait)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service(), m_path, Service(), QStringLiteral("UnInhibit"));
    call << m_cookie;
    if (wait)
        m_bus.call(call, QDBus::Block, CallTimeoutMs);
    else
        m_bus.asyncCall(call, CallTimeoutMs);
    m_state = State::Idle;
    m_cookie = 0;
    m_path.clear();
    emit HoldingChanged(false);
}

void IdleInhibitor::ReleaseNow()
{
    m_wanted = false;
    if (m_pending) {
        // A request is still out: wait for its cookie so that it can be
        // given back (the call's own timeout bounds the wait).
        QDBusPendingCallWatcher* w = m_pending;
        m_pending = nullptr;
        w->waitForFinished();
        const QDBusPendingReply<quint32> reply = *w;
        delete w;
        m_state = State::Idle;
        if (reply.isValid()) {
            m_cookie = reply.value();
            m_path = ObjectPaths().at(m_pendingPath);
            m_state = State::Held;
        }
    }
    if (m_state == State::Held)
        sendUnInhibit(true);
}
