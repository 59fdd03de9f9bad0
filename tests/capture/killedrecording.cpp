/*
 * Starts a recording child and takes its first output line as the handshake: "recording" means it
 * is under way, and another answer comes back as the failure. recordAndKill() builds on that and
 * then requires the child to die by a signal.
 */
#include "killedrecording.h"

#include <QProcess>

QString startRecordingChild(QProcess &process, const QString &child, const QString &mode,
    const QString &path, double seconds)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { mode, path };
    if (seconds > 0)
        arguments.append(QString::number(seconds));
    process.start(child, arguments);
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
    return {};
}

QString recordAndKill(
    const QString &child, const QString &mode, const QString &path, double seconds)
{
    QProcess process;
    if (const QString failure = startRecordingChild(process, child, mode, path, seconds);
        !failure.isEmpty())
        return failure;
    // The 15 s come on top of the child's own timer: 2.5 seconds give a wait of up to 17,500 ms.
    if (!process.waitForFinished(int(seconds * 1000) + 15000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("the child did not kill itself");
    }
    // On Unix a death by signal counts as CrashExit; a normal exit is a failure here, even with
    // code 0.
    if (process.exitStatus() != QProcess::CrashExit)
        return QStringLiteral("the child exited with %1").arg(process.exitCode());
    return {};
}
