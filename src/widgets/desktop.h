#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The desktop's file manager and web browser, never through a shell. Tests replace the actions
// with a recorder.
namespace Desktop {

// Shows the file manager with the item selected: FileManager1.ShowItems over D-Bus, else the
// item's folder opened with the desktop's default handler.
void reveal(const QString &path);
// Opens a folder in the file manager.
void openFolder(const QString &path);
// Opens a web address in the user's browser.
void openUrl(const QUrl &url);

struct Action
{
    enum class Kind { reveal, openFolder, openUrl };
    Kind kind;
    QString target;
};
using Recorder = std::function<void(const Action &)>;
void setRecorder(Recorder recorder);

} // namespace Desktop
