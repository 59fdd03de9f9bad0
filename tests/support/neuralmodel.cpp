#include "neuralmodel.h"

#include "modelerror.h"
#include "whisperexport.h"
#include "whisperrecognizer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {

struct Pinned
{
    const char *size;
    const char *repository;
    const char *revision;
    const char *weightsSha256; // empty: not checked
};

const Pinned pinned[] = {
    { "tiny", "openai/whisper-tiny.en", "0b98603c7cf25f53e675766463be015d77897aa8",
        "db59695928ded6043adaef491a53ef4e12da9611184d77c53baa691a60b958ad" },
    { "base", "openai/whisper-base.en", "33f7acc907c8d306e3c14724cec3995ea5423b8d",
        "d4dd5542fd6a1d35639e21384238f3bfe6c557c849d392b5905d33ee29e71db5" },
    { "small", "openai/whisper-small.en", "3e010d03efc4f337f9bd857b4136b9339cbf3059",
        "6014ac49b506df900f66f4aca6b0801eed7245594ace97bcaf73e0ae5b863066" },
};

QString cacheRoot()
{
    const QString configured = qEnvironmentVariable("KESTOVA_TEST_MODEL_CACHE");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation)
        + QStringLiteral("/kestova-test-models");
}

void download(QNetworkAccessManager &network, const Pinned &model, const QString &file,
    const QString &to)
{
    const QString repository = QLatin1String(model.repository);
    const QString revision = QLatin1String(model.revision);
    QString endpoint = qEnvironmentVariable("HF_ENDPOINT", QStringLiteral("https://huggingface.co"));
    while (endpoint.endsWith(u'/'))
        endpoint.chop(1);
    QNetworkRequest request(
        QUrl(QStringLiteral("%1/%2/resolve/%3/%4").arg(endpoint, repository, revision, file)));
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + to.toStdString());
    QNetworkReply *reply = network.get(request);
    QObject::connect(reply, &QIODevice::readyRead, [&] { out.write(reply->readAll()); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    out.write(reply->readAll());
    const bool ok = reply->error() == QNetworkReply::NoError;
    const QString why = reply->errorString();
    reply->deleteLater();
    if (!ok || !out.commit())
        throw std::runtime_error("download of " + file.toStdString() + " failed: " + why.toStdString());
}

} // namespace

QString NeuralModel::prepared(const QString &size)
{
    const Pinned *model = nullptr;
    for (const Pinned &p : pinned) {
        if (size == QLatin1String(p.size))
            model = &p;
    }
    if (!model)
        throw std::runtime_error("no such model size");
    const QDir root(cacheRoot() + QStringLiteral("/whisper-") + size);
    const QString ready = root.filePath(QStringLiteral("ready"));
    if (WhisperRecognizer::isModelFolder(ready))
        return ready;
    // Test programs run side by side: one prepares, the others wait for it.
    QDir().mkpath(root.path());
    QLockFile lock(root.filePath(QStringLiteral("prepare.lock")));
    lock.setStaleLockTime(0);
    if (!lock.lock())
        throw std::runtime_error("cannot lock the model cache");
    if (WhisperRecognizer::isModelFolder(ready))
        return ready;
    const QString hub = root.filePath(QStringLiteral("hub"));
    QDir().mkpath(hub);
    QNetworkAccessManager network;
    for (const char *file : { "config.json", "vocab.json", "merges.txt", "added_tokens.json",
             "model.safetensors" }) {
        const QString path = QDir(hub).filePath(QLatin1String(file));
        if (!QFile::exists(path))
            download(network, *model, QLatin1String(file), path);
    }
    QFile weights(QDir(hub).filePath(QStringLiteral("model.safetensors")));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (*model->weightsSha256
        && (!weights.open(QIODevice::ReadOnly) || !hash.addData(&weights)
            || hash.result().toHex() != QByteArray(model->weightsSha256))) {
        weights.remove();
        throw std::runtime_error("the downloaded Whisper weights have the wrong checksum");
    }
    try {
        exportWhisper(hub, ready + QStringLiteral(".part"));
    } catch (const ModelError &e) {
        throw std::runtime_error(e.what());
    }
    QDir(ready).removeRecursively();
    if (!QDir().rename(ready + QStringLiteral(".part"), ready))
        throw std::runtime_error("cannot move the prepared model into place");
    return ready;
}
