#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs a coroutine to its end inside a local event loop and keeps its value or its error,
// so a test can look at either. A coroutine that outlives `limit` is reported as timed out.
template <typename T> struct TaskOutcome
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

    std::optional<Value> value;
    std::exception_ptr exception;
    QString error; // what() of the exception
    bool timedOut = false;

    bool ok() const { return value.has_value(); }

    // The error as the given type, when it is one.
    template <typename E> std::optional<E> errorAs() const
    {
        if (!exception)
            return std::nullopt;
        try {
            std::rethrow_exception(exception);
        } catch (const E &error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }
};

namespace AwaitTaskDetail {

template <typename T> struct State
{
    TaskOutcome<T> outcome;
    QEventLoop loop;
    bool done = false;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->outcome.value = true;
        } else {
            state->outcome.value = co_await std::move(task);
        }
    } catch (const std::exception &error) {
        state->outcome.exception = std::current_exception();
        state->outcome.error = QString::fromUtf8(error.what());
    } catch (...) {
        state->outcome.exception = std::current_exception();
        state->outcome.error = QStringLiteral("(not a std::exception)");
    }
    state->done = true;
    state->loop.quit();
}

} // namespace AwaitTaskDetail

template <typename T>
TaskOutcome<T> awaitTask(
    QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto state = std::make_shared<AwaitTaskDetail::State<T>>();
    auto runner = AwaitTaskDetail::capture<T>(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(limit, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    if (!state->done) {
        state->outcome.timedOut = true;
        state->outcome.error = QStringLiteral("the coroutine did not finish in time");
    }
    return state->outcome;
}

// Runs a coroutine to its end and returns its value, rethrowing its exception.
template <typename T> T awaitValue(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome = awaitTask(std::move(task));
    if (outcome.exception)
        std::rethrow_exception(outcome.exception);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}
