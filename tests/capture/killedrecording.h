#pragma once

#include <QString>

// Records in a child process (RECORD_CHILD, "camera" or "screen") into path and has the child
// kill itself with SIGKILL seconds after its recording started. Returns why that did not
// happen, or the empty text.
QString recordAndKill(
    const QString &child, const QString &mode, const QString &path, double seconds);
