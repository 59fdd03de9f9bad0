#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a program with a small, private file system mounted at a folder: a tmpfs of the given
// size in a user and mount namespace of its own (unshare), so that real writes there fail with
// ENOSPC once it is full. The program sees the tmpfs at mountPoint; outside it stays as it was.
namespace SmallDisk {

struct Run
{
    // Empty when the program ran; otherwise why this machine cannot do it (no unshare, no user
    // namespaces), for QSKIP.
    QString unavailable;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &mountPoint, int kibibytes, const QString &program,
    const QStringList &arguments = {},
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace SmallDisk
