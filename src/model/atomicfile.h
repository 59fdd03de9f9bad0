#pragma once

#include <QByteArray>
#include <QString>

// Files replaced in one step: the new bytes go to a temporary file beside the target, which is
// renamed over it only once every byte is written, so a failure leaves the old file whole.
namespace AtomicFile {

// On failure returns false and, when given, sets *error to why: "the disk is full.", "the disk
// is read-only.", "you may not write in that folder.", else the system's description.
bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace AtomicFile
