#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>

// A wait that is resolved at most once: the first resolve() wins, later ones do nothing.
// resolve() may be called from any thread; the waiter resumes on its own thread. A wait that
// nobody resolves finishes with T{} once its last copy is gone, so a waiter never hangs on it.
template <typename T> class PendingWait
{
public:
    PendingWait()
        : m_state(std::make_shared<State>())
    {
        m_state->promise.start();
        m_state->future = m_state->promise.future();
    }

    bool resolve(T value) const
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->done)
            return false;
        m_state->done = true;
        m_state->promise.addResult(std::move(value));
        m_state->promise.finish();
        return true;
    }

    bool isResolved() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }

    QFuture<T> future() const { return m_state->future; }

private:
    struct State
    {
        std::mutex mutex;
        bool done = false;
        QPromise<T> promise;
        QFuture<T> future;
        ~State()
        {
            if (!done) {
                promise.addResult(T {});
                promise.finish();
            }
        }
    };
    std::shared_ptr<State> m_state;
};

// Waits for wait at most limit; on the time-out the wait is resolved with onTimeout, so that the
// first of the real event and the time-out wins.
template <typename T>
QCoro::Task<T> waitWithin(PendingWait<T> wait, std::chrono::milliseconds limit, T onTimeout)
{
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [wait, onTimeout] { wait.resolve(onTimeout); });
    timer.start(limit);
    const QFuture<T> future = wait.future();
    co_return co_await qCoro(future).waitForFinished();
}

// Waits for a future at most limit; false when it had not finished by then.
template <typename T>
QCoro::Task<bool> finishedWithin(QFuture<T> future, std::chrono::milliseconds limit)
{
    if (future.isFinished())
        co_return true;
    PendingWait<bool> wait;
    auto watched
        = future.then(QtFuture::Launch::Sync, [wait](const QFuture<T> &) { wait.resolve(true); });
    Q_UNUSED(watched);
    co_return co_await waitWithin(wait, limit, false);
}
