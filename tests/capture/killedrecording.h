#pragma once

#include <QString>

class QProcess;

// Starts a recording in a child process (RECORD_CHILD, "camera" or "screen") into path and waits
// until it records; with seconds > 0 the child kills itself with SIGKILL that long after its
// recording started, otherwise it records until it is killed. Returns why it did not start
// recording, or the empty text.
QString startRecordingChild(QProcess &process, const QString &child, const QString &mode,
    const QString &path, double seconds = 0);

// Records in a child process into path and has the child kill itself with SIGKILL seconds after
// its recording started. Returns why that did not happen, or the empty text.
QString recordAndKill(
    const QString &child, const QString &mode, const QString &path, double seconds);
