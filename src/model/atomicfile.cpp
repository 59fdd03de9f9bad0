#include "atomicfile.h"

#include <QSaveFile>

#include <cerrno>

namespace AtomicFile {

namespace {

QString describe(const QSaveFile &file, int cause)
{
    if (cause == ENOSPC || cause == EDQUOT)
        return QStringLiteral("the disk is full.");
    // Qt names these "Existing file ... is not writable" or "Permission denied".
    if (cause == EROFS)
        return QStringLiteral("the disk is read-only.");
    if (cause == EACCES || cause == EPERM)
        return QStringLiteral("you may not write in that folder.");
    return file.errorString();
}

} // namespace

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    // Unbuffered: with Qt's write buffer a failed flush inside commit() is reported as success
    // and the empty temporary file replaces the target (seen on a full disk with Qt 6.4).
    QSaveFile file(path);
    errno = 0;
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    int cause = errno;
    if (ok) {
        errno = 0;
        ok = file.write(bytes) == bytes.size();
        cause = errno;
    }
    if (ok) {
        errno = 0;
        ok = file.commit() && file.error() == QFileDevice::NoError;
        cause = errno;
    }
    if (!ok && error)
        *error = describe(file, cause);
    return ok;
}

} // namespace AtomicFile
