#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <stdexcept>

// Asks a running operation to stop. Whoever starts the operation keeps the token and calls
// cancel(); the operation checks it after every wait and ends with Cancelled.
class CancelToken : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    // Cancelling twice changes nothing.
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// The error an operation ends with when its token was cancelled.
class Cancelled : public std::runtime_error
{
public:
    Cancelled();
};

// Throws Cancelled when the token exists and is cancelled.
void throwIfCancelled(const QPointer<CancelToken> &token);

// Waits for the given time, or less when the token is cancelled (then throws Cancelled).
QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, QPointer<CancelToken> token);
