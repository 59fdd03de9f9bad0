#include "keychain.h"

#include "wakeup.h"

#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>

const QString Keychain::service = QStringLiteral("app.kestova.Kestova");
const QString Keychain::account = QStringLiteral("anthropic-api-key");

namespace {

template <typename JobType> JobType *makeJob()
{
    // The job deletes itself when it ends, also after we have stopped waiting for it: deleting
    // a running job would leave the keyring's callback pointing at freed memory.
    auto *job = new JobType(Keychain::service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(Keychain::account);
    return job;
}

std::optional<QString> decodeKey(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The job's verdict, or none when the time limit came first. `why` gets the keyring's own
// description of a failure.
QCoro::Task<std::optional<bool>> verdict(QKeychain::Job *job, std::chrono::milliseconds limit,
    std::function<bool(const QKeychain::Job &)> judge, QString *why = nullptr)
{
    Wakeup wakeup;
    std::optional<bool> result;
    QObject::connect(job, &QKeychain::Job::finished, wakeup.context(), [&](QKeychain::Job *done) {
        result = judge(*done);
        if (!*result && why)
            *why = done->errorString();
        wakeup.notify();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, wakeup.context(), [&wakeup] { wakeup.notify(); });
    timer.start(limit);
    job->start();
    co_await wakeup.wait();
    co_return result;
}

} // namespace

std::optional<QString> Keychain::read()
{
    return readWithOutcome().value;
}

Keychain::ReadResult Keychain::readWithOutcome(std::chrono::milliseconds limit)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>();
    ReadResult result;
    result.outcome = ReadOutcome::timedOut;

    // A read at start-up has no coroutine to wait in: a local event loop waits instead.
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        const auto *reading = static_cast<QKeychain::ReadPasswordJob *>(done);
        if (done->error() == QKeychain::NoError) {
            result.value = decodeKey(reading->binaryData());
            result.outcome = result.value ? ReadOutcome::found : ReadOutcome::failed;
        } else if (done->error() == QKeychain::EntryNotFound) {
            result.outcome = ReadOutcome::missing;
        } else {
            result.outcome = ReadOutcome::failed;
        }
        loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    job->start();
    // A job may end inside start(); a quit() before exec() would be lost.
    if (result.outcome == ReadOutcome::timedOut)
        loop.exec();
    return result;
}

QCoro::Task<bool> Keychain::write(QString value)
{
    const WriteResult result = co_await writeWithOutcome(std::move(value));
    co_return result.saved;
}

QCoro::Task<Keychain::WriteResult> Keychain::writeWithOutcome(
    QString value, std::chrono::milliseconds limit)
{
    std::optional<bool> done;
    QString why;
    if (value.isEmpty()) {
        // Nothing stored is as good as removed.
        done = co_await verdict(
            makeJob<QKeychain::DeletePasswordJob>(), limit,
            [](const QKeychain::Job &job) {
                return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
            },
            &why);
    } else {
        // Storing under the same key replaces the item; the old key is never removed first.
        auto *job = makeJob<QKeychain::WritePasswordJob>();
        job->setTextData(value);
        done = co_await verdict(
            job, limit, [](const QKeychain::Job &job) { return job.error() == QKeychain::NoError; },
            &why);
    }
    WriteResult result;
    result.saved = done.value_or(false);
    if (!done)
        result.error = QStringLiteral("the keyring did not answer in time");
    else if (!result.saved)
        result.error = why.isEmpty() ? QStringLiteral("the keyring refused the change") : why;
    co_return result;
}
