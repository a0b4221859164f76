#pragma once
// What a thread that talks to the server shares with the object that
// started it. The thread holds its own share, so the object may go first:
// it asks the thread to stop and waits a moment at most, since a call that
// cannot be cut short (a host name being looked up) ends by itself later.
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

template <class Owner>
struct ServerThreadShare {
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // every wait of libpq ends on it
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;     // under mutex
    QPointer<Owner> owner; // under mutex; null once the owner is gone

    explicit ServerThreadShare(Owner* o) : owner(o) { }
    ServerThreadShare(const ServerThreadShare&) = delete;
    ServerThreadShare& operator=(const ServerThreadShare&) = delete;
    ~ServerThreadShare()
    {
        if (stopFd >= 0)
            ::close(stopFd);
    }

    // From the thread, with mutex held: call f(owner) on the owner's thread
    // if the owner is still there.
    template <class F>
    void postLocked(F f)
    {
        if (Owner* o = owner.data())
            QMetaObject::invokeMethod(
                o, [o, f = std::move(f)] { f(o); }, Qt::QueuedConnection);
    }
    template <class F>
    void post(F f)
    {
        std::lock_guard lock(mutex);
        postLocked(std::move(f));
    }
    // The thread's last step.
    void finish()
    {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
    // From the owner's destructor.
    void stopAndWait(std::chrono::milliseconds atMost)
    {
        {
            std::lock_guard lock(mutex);
            owner = nullptr;
        }
        stopping = true;
        eventfd_write(stopFd, 1);
        std::unique_lock lock(mutex);
        finished.wait_for(lock, atMost, [this] { return done; });
    }
};
