#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// Every alert, confirmation and file dialog of the screens goes through here, so that tests can
// answer them and read their wording. Confirmations and alerts never block: the dialog is made
// on the heap, opened, and deleted when it closes.
namespace Dialogs {

struct Request
{
    enum class Kind { confirm, alert, openFiles, saveFile, chooseFolder };
    Kind kind = Kind::alert;
    QString title;
    QString text;
    QString action; // a confirmation's one action button ("Move to Trash")
    QString directory; // file dialogs: the starting folder or suggested path
    QStringList nameFilters;
};

struct Answer
{
    bool accepted = false; // confirm: the action was chosen
    QStringList files; // file dialogs: the chosen paths (empty = cancelled)
};

// A test's stand-in for the user: while set, every request is answered by it at once and no
// window opens. Pass an empty function to go back to real dialogs.
using Responder = std::function<Answer(const Request &)>;
void setResponder(Responder responder);

// One destructive action beside Cancel; focus starts on Cancel. `accepted` runs only when the
// action is chosen; `finished` runs whenever the dialog closes, after `accepted`.
void confirm(QWidget *parent, const QString &title, const QString &text, const QString &action,
    std::function<void()> accepted, std::function<void()> finished = {});
// A warning with one OK button.
void alert(QWidget *parent, const QString &title, const QString &text);

// Modal file dialogs; an empty result means cancelled.
QStringList openFiles(QWidget *parent, const QString &caption, const QString &directory,
    const QStringList &nameFilters, bool many = true);
QString saveFile(QWidget *parent, const QString &caption, const QString &suggestedPath,
    const QStringList &nameFilters);
// A modal folder chooser; empty means cancelled. The answer's first file is the folder.
QString chooseFolder(QWidget *parent, const QString &caption, const QString &directory);

} // namespace Dialogs
