#pragma once

#include "catalogmodel.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// The checks a model file passes before the store keeps it: its size and SHA-256 where the
// catalogue knows them, the hub's own checksum where the hub gave one, and its format. Each
// reads the file from disk and may run on any thread.
namespace ModelCheck {

enum class Verdict {
    fine,
    short_, // fewer bytes than expected
    damaged, // the size or a checksum is wrong
    wrongFormat,
    unreadable,
    stopped, // the stop flag was raised
};

struct Result
{
    Verdict verdict = Verdict::fine;
    QString detail; // what is wrong with the format, or why it cannot be read

    bool ok() const { return verdict == Verdict::fine; }
};

// Checks the file at `path` as the catalogue's `file`. hubChecksum, when given, is a git blob
// id (40 hex digits) or a SHA-256 (64); other tags are not checksums and are ignored.
Result check(const CatalogModel::File &file, const QString &path,
    const QByteArray &hubChecksum = {}, const std::atomic_bool *stop = nullptr);

// The format test alone: a reason when the file at `path` is not what `name` (its name in the
// model, as a partial file's path does not tell it) says, else empty.
QString formatProblem(const QString &path, const QString &name);

} // namespace ModelCheck
