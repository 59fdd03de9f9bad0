#include "piperprepare.h"

#include "modelerror.h"
#include "onnxgraph.h"
#include "onnxmetadata.h"
#include "piperconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <map>
#include <string>

namespace {

ModelError writeError(const QSaveFile &file)
{
    if (file.error() == QFileDevice::ResourceError)
        return ModelError("The disk is full: the voice could not be prepared.");
    return ModelError(
        QStringLiteral("The voice could not be written: %1").arg(file.errorString()).toStdString());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw writeError(file);
}

// What sherpa-onnx reads from a VITS model before it runs it: it stops the whole program when
// sample_rate, n_speakers, language or comment is missing, and takes the model for a Piper one
// (its input layout, its padding between phonemes) only when comment says "piper".
std::map<std::string, std::string> sherpaMetadata(const PiperConfig &config)
{
    return {
        { "model_type", "vits" },
        { "comment", "piper" },
        { "sample_rate", std::to_string(config.sampleRate) },
        { "n_speakers", std::to_string(config.speakers) },
        { "language", config.languageName.toStdString() },
        { "voice", config.espeakVoice.toStdString() },
        { "add_blank", "0" },
    };
}

} // namespace

void preparePiperVoice(const QString &downloadedFolder, const QString &readyFolder)
{
    const QDir source(downloadedFolder);
    const QStringList models
        = source.entryList({ QStringLiteral("*.onnx") }, QDir::Files | QDir::Readable);
    if (models.size() != 1)
        throw ModelError("The voice's folder does not hold exactly one voice model (.onnx).");
    const QString model = models.first();
    const QString settings = model + QStringLiteral(".json");
    if (!QFileInfo(source.filePath(settings)).isFile())
        throw ModelError(
            QStringLiteral("The voice's settings file %1 is missing.").arg(settings).toStdString());
    const PiperConfig config = PiperConfig::read(source.filePath(settings));

    const std::map<std::string, std::string> present = readOnnxMetadata(source.filePath(model));
    const auto comment = present.find("comment");
    if (comment != present.end() && comment->second.find("piper") == std::string::npos)
        throw ModelError(QStringLiteral("%1 is not a Piper voice model.").arg(model).toStdString());
    QByteArray appended;
    for (const auto &[key, value] : sherpaMetadata(config)) {
        if (!present.count(key))
            appended += OnnxGraph::metadataEntry(key, value);
    }

    const QDir ready(readyFolder);
    if (!QDir().mkpath(readyFolder))
        throw ModelError("The folder for the voice could not be made.");
    QFile in(source.filePath(model));
    if (!in.open(QIODevice::ReadOnly))
        throw ModelError(
            QStringLiteral("The voice model %1 cannot be read.").arg(model).toStdString());
    QSaveFile out(ready.filePath(model));
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw writeError(out);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(8 << 20);
        if (chunk.isEmpty())
            throw ModelError(
                QStringLiteral("The voice model %1 cannot be read.").arg(model).toStdString());
        if (out.write(chunk) != chunk.size())
            throw writeError(out);
    }
    // Protobuf lets entries of a repeated top-level field follow everything else.
    if (out.write(appended) != appended.size() || !out.commit())
        throw writeError(out);

    writeFile(ready.filePath(QStringLiteral("tokens.txt")), config.tokens());
    QFile settingsIn(source.filePath(settings));
    if (!settingsIn.open(QIODevice::ReadOnly))
        throw ModelError(
            QStringLiteral("The voice's settings file %1 is missing.").arg(settings).toStdString());
    writeFile(ready.filePath(settings), settingsIn.readAll());
}
