#include "trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Trash {

bool move(const QString &path, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };

    // When Qt 6.4 cannot set up the home Trash it "trashes" into the current working folder and
    // reports success, so the home Trash must exist before the move.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Trash");
    if (!QFileInfo(trash).isDir()) {
        if (QDir().mkpath(trash))
            QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!QFileInfo(trash).isDir())
            return fail(QStringLiteral("The Trash folder %1 cannot be created.").arg(trash));
    }

    QFile item(path);
    if (!item.moveToTrash())
        return fail(item.errorString());
    return true;
}

} // namespace Trash
