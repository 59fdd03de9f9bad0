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

const QString repository = QStringLiteral("openai/whisper-tiny.en");
const QString revision = QStringLiteral("0b98603c7cf25f53e675766463be015d77897aa8");
const QString weightsSha256
    = QStringLiteral("db59695928ded6043adaef491a53ef4e12da9611184d77c53baa691a60b958ad");

QString cacheRoot()
{
    const QString configured = qEnvironmentVariable("KESTOVA_TEST_MODEL_CACHE");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation)
        + QStringLiteral("/kestova-test-models");
}

void download(QNetworkAccessManager &network, const QString &file, const QString &to)
{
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

QString NeuralModel::preparedTiny()
{
    const QDir root(cacheRoot() + QStringLiteral("/whisper-tiny"));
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
            download(network, QLatin1String(file), path);
    }
    QFile weights(QDir(hub).filePath(QStringLiteral("model.safetensors")));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!weights.open(QIODevice::ReadOnly) || !hash.addData(&weights)
        || QString::fromLatin1(hash.result().toHex()) != weightsSha256) {
        weights.remove();
        throw std::runtime_error("the downloaded whisper-tiny weights have the wrong checksum");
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
