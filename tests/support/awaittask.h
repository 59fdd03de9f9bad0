#pragma once

#include "captureerror.h"

#include <QCoroTask>
#include <QString>
#include <QTest>

#include <chrono>
#include <exception>
#include <memory>

// Runs a coroutine to its end inside the test's event loop and tells how it ended.
struct TaskOutcome
{
    bool finished = false; // false: still running when the time ran out
    bool failed = false;
    QString error; // what() of the exception
    int code = 0; // CaptureError::code()
};

namespace AwaitTaskDetail {
inline QCoro::Task<> observe(QCoro::Task<> task, std::shared_ptr<TaskOutcome> outcome)
{
    try {
        co_await task;
    } catch (const CaptureError &e) {
        outcome->failed = true;
        outcome->error = e.description();
        outcome->code = e.code();
    } catch (const std::exception &e) {
        outcome->failed = true;
        outcome->error = QString::fromStdString(e.what());
    }
    outcome->finished = true;
}
} // namespace AwaitTaskDetail

inline TaskOutcome awaitTask(
    QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    auto outcome = std::make_shared<TaskOutcome>();
    QCoro::Task<> observing = AwaitTaskDetail::observe(std::move(task), outcome);
    (void)QTest::qWaitFor([&] { return outcome->finished; }, int(timeout.count()));
    return *outcome;
}
