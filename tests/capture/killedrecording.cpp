/*
 * Starts the child, waits for its "recording" line and then for its death; each step that fails
 * returns its own text, and only a crash exit gives the empty one.
 */
#include "killedrecording.h"

#include <QProcess>

QString recordAndKill(
    const QString &child, const QString &mode, const QString &path, double seconds)
{
    QProcess process;
    // Errors go to the test's own stderr, leaving stdout for the report line.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(child, { mode, path, QString::number(seconds) });
    if (!process.waitForStarted())
        return QStringLiteral("the child did not start");
    if (!process.waitForReadyRead(15000))
        return QStringLiteral("the child did not report its start");
    const QByteArray line = process.readLine().trimmed();
    if (line != "recording") {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("the child reported: ") + QString::fromUtf8(line);
    }
    // Allows 15 seconds beyond the recording: 2.5 seconds wait up to 17500 ms.
    if (!process.waitForFinished(int(seconds * 1000) + 15000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("the child did not kill itself");
    }
    // Qt reports death by a signal as CrashExit, so even exit code 0 is a failure here.
    if (process.exitStatus() != QProcess::CrashExit)
        return QStringLiteral("the child exited with %1").arg(process.exitCode());
    return {};
}
