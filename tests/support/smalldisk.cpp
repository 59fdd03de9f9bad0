/*
 * Starts unshare with a small shell script that mounts the tmpfs and then turns into the requested
 * program, and sorts what comes back into a result or a reason to skip.
 */
#include "smalldisk.h"

#include <QProcess>
#include <QStandardPaths>

namespace SmallDisk {

Run run(const QString &mountPoint, int kibibytes, const QString &program,
    const QStringList &arguments, const QProcessEnvironment &environment)
{
    Run result;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        result.unavailable = QStringLiteral("needs unshare (util-linux)");
        return result;
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    // The word after the script becomes $0, so mountPoint is $1. shift drops it, leaving the
    // program and its arguments in "$@". exec then hands the program's own exit code to unshare;
    // 77 marks a failed mount.
    QStringList args { QStringLiteral("--user"), QStringLiteral("--map-root-user"),
        QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$1\" || exit 77; shift; exec \"$@\"")
            .arg(kibibytes),
        QStringLiteral("sh"), mountPoint, program };
    args += arguments;
    child.start(unshare, args);
    // A program still running after two minutes is killed, which counts as a crash exit and so
    // gives exitCode -1.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.out = child.readAllStandardOutput();
    result.err = child.readAllStandardError();
    // unshare itself says 1 when the namespaces are refused.
    if (result.exitCode == 77 || result.exitCode == 1)
        result.unavailable = QStringLiteral("no private mount namespace here: ")
            + QString::fromLocal8Bit(result.err);
    return result;
}

} // namespace SmallDisk
