#include "piperprepare.h"

#include "modelerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// A hard link costs no space on the same filesystem; elsewhere the file is copied.
// The source may be a symbolic link to a folder the user chose: the link is followed, so the
// voice stays whole when that folder goes.
bool linkOrCopy(const QString &from, const QString &to)
{
    const QString real = QFileInfo(from).canonicalFilePath();
    if (real.isEmpty())
        return false;
    QFile::remove(to);
    if (::link(QFile::encodeName(real).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(real, to);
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
    const QString config = model + QStringLiteral(".json");
    if (!QFileInfo(source.filePath(config)).isFile())
        throw ModelError(
            QStringLiteral("The voice's settings file %1 is missing.").arg(config).toStdString());
    if (!QDir().mkpath(readyFolder))
        throw ModelError("The folder for the voice could not be made.");
    for (const QString &name : { model, config }) {
        if (!linkOrCopy(source.filePath(name), QDir(readyFolder).filePath(name)))
            throw ModelError(
                QStringLiteral("%1 could not be copied for the voice.").arg(name).toStdString());
    }
}
