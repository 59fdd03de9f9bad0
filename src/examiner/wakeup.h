#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

// A one-waiter wake-up for coroutines: notify() from any signal handler, co_await wait() in the
// coroutine. The resumption is posted through the event loop, never run inside the emitting
// object's signal, so the coroutine may safely destroy that object once it resumes. A notify()
// that comes while nobody waits is kept and makes the next wait() return at once.
class Wakeup
{
public:
    Wakeup()
        : m_context(std::make_unique<QObject>())
    { }
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    void notify()
    {
        m_pending = true;
        if (!m_waiter || m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                m_posted = false;
                if (auto waiter = std::exchange(m_waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

    // An object whose signals may call notify(); it lives as long as the Wakeup.
    QObject *context() const { return m_context.get(); }

    auto wait()
    {
        struct Awaiter
        {
            Wakeup &wakeup;
            bool await_ready() const noexcept { return wakeup.m_pending; }
            void await_suspend(std::coroutine_handle<> handle) noexcept
            {
                wakeup.m_waiter = handle;
            }
            void await_resume() const noexcept { wakeup.m_pending = false; }
        };
        return Awaiter { *this };
    }

private:
    std::unique_ptr<QObject> m_context;
    std::coroutine_handle<> m_waiter;
    bool m_pending = false;
    bool m_posted = false;
};
