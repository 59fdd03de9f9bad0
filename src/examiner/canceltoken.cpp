/*
 * Lets a coroutine stop early by polling a flag and by being woken from a wait. A wake-up carries
 * no reason, so the code checks the token again after each wait.
 */
#include "canceltoken.h"

#include "wakeup.h"

#include <QTimer>

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    // Set before the signal, so that whoever it wakes already finds the token cancelled.
    m_cancelled = true;
    Q_EMIT cancelled();
}

Cancelled::Cancelled()
    : std::runtime_error("The request was cancelled.")
{ }

void throwIfCancelled(const QPointer<CancelToken> &token)
{
    if (token && token->isCancelled())
        throw Cancelled();
}

QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, QPointer<CancelToken> token)
{
    throwIfCancelled(token);
    Wakeup wakeup;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, wakeup.context(), [&wakeup] { wakeup.notify(); });
    if (token)
        QObject::connect(token.data(), &CancelToken::cancelled, wakeup.context(),
            [&wakeup] { wakeup.notify(); });
    timer.start(duration);
    co_await wakeup.wait();
    throwIfCancelled(token);
}
