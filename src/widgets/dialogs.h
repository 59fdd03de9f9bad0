#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPrinter;
class QWidget;

// Every alert, confirmation and file dialog of the screens goes through here, so that tests can
// answer them and read their wording. Confirmations and alerts never block: the dialog is made
// on the heap, opened, and deleted when it closes.
namespace Dialogs {

struct Request
{
    enum class Kind { confirm, alert, openFiles, saveFile, print, chooseFolder };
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
    QStringList files; // file dialogs: the chosen paths (empty = cancelled); print: a file to
                       // print into, as the dialog's "Print to File" (empty = the printer)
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

// Modal file dialogs; an empty result means cancelled. A default suffix ("pdf") is added to a
// chosen name that has none, before the dialog asks whether to replace an existing file.
QStringList openFiles(QWidget *parent, const QString &caption, const QString &directory,
    const QStringList &nameFilters, bool many = true);
QString saveFile(QWidget *parent, const QString &caption, const QString &suggestedPath,
    const QStringList &nameFilters, const QString &defaultSuffix = {});
// A modal folder chooser; empty means cancelled. The answer's first file is the folder.
QString chooseFolder(QWidget *parent, const QString &caption, const QString &directory);

// Qt's print dialog for the printer; `accepted` runs once the user chose to print, with the
// printer set up as chosen (the printer must outlive the dialog). Does not block.
void print(
    QWidget *parent, const QString &title, QPrinter *printer, std::function<void()> accepted);

} // namespace Dialogs
