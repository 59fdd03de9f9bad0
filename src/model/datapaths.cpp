/*
 * Derives the data root's path on each call without creating the folder.
 */
#include "datapaths.h"

#include <QStandardPaths>

namespace DataPaths {

QString root()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Kestova");
}

} // namespace DataPaths
