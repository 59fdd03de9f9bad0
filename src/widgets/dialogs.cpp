/*
 * Opens message boxes and the file, folder and print dialogs, or hands the request to a responder
 * while one is set. The dialog functions check for the responder first and return from that
 * branch, so no window is created. confirm, alert and print return without waiting for the user,
 * and confirm and print report through callbacks. The file and folder choosers wait and return the
 * chosen paths.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace Dialogs {

namespace {

Responder &responder()
{
    static Responder r;
    return r;
}

} // namespace

void setResponder(Responder r)
{
    responder() = std::move(r);
}

void confirm(QWidget *parent, const QString &title, const QString &text, const QString &action,
    std::function<void()> accepted, std::function<void()> finished)
{
    if (responder()) {
        // Callbacks run in the same order as with the real box, but before confirm returns.
        const Answer a = responder()({ Request::Kind::confirm, title, text, action, {}, {} });
        if (a.accepted && accepted)
            accepted();
        if (finished)
            finished();
        return;
    }
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(text);
    box->setTextFormat(Qt::PlainText);
    // The clicked button, not the dialog's result code, decides whether the action runs. Cancel is
    // both the default and the escape button, so neither Enter on opening nor Escape triggers the
    // action.
    QPushButton *go = box->addButton(action, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The box is the context as well as the sender, so the captured pointers are not used after it
    // is gone. Its deletion on close is deferred, so clickedButton() still works here.
    QObject::connect(box, &QMessageBox::finished, box,
        [box, go, accepted = std::move(accepted), finished = std::move(finished)] {
            if (box->clickedButton() == go && accepted)
                accepted();
            if (finished)
                finished();
        });
    box->open();
    cancel->setFocus();
}

void alert(QWidget *parent, const QString &title, const QString &text)
{
    if (responder()) {
        responder()({ Request::Kind::alert, title, text, {}, {}, {} });
        return;
    }
    // The title is passed twice, as window title and as main text, since some platforms show no
    // title on a message box.
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text);
    box->open();
}

QStringList openFiles(QWidget *parent, const QString &caption, const QString &directory,
    const QStringList &nameFilters, bool many)
{
    if (responder())
        return responder()({ Request::Kind::openFiles, caption, {}, {}, directory, nameFilters })
            .files;
    // Qt separates filters with two semicolons: "PDF (*.pdf)" and "All (*)" become "PDF
    // (*.pdf);;All (*)".
    const QString filter = nameFilters.join(QStringLiteral(";;"));
    if (many)
        return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
    const QString one = QFileDialog::getOpenFileName(parent, caption, directory, filter);
    // A cancelled dialog gives an empty name, which must become an empty list and not a list
    // holding one empty name.
    return one.isEmpty() ? QStringList() : QStringList { one };
}

QString saveFile(QWidget *parent, const QString &caption, const QString &suggestedPath,
    const QStringList &nameFilters, const QString &defaultSuffix)
{
    if (responder()) {
        const QStringList files
            = responder()({ Request::Kind::saveFile, caption, {}, {}, suggestedPath, nameFilters })
                  .files;
        if (files.isEmpty() || files.first().isEmpty())
            return {};
        // As the dialog does it.
        QString chosen = files.first();
        // With "pdf" as default, "report" becomes "report.pdf" and "report.txt" stays. "notes.v2"
        // stays too, as "v2" counts as a suffix.
        if (!defaultSuffix.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
            chosen += u'.' + defaultSuffix;
        return chosen;
    }
    if (defaultSuffix.isEmpty())
        return QFileDialog::getSaveFileName(
            parent, caption, suggestedPath, nameFilters.join(QStringLiteral(";;")));
    // The static call above has no parameter for a default suffix, so this case needs a dialog
    // object.
    QFileDialog dialog(parent, caption, suggestedPath, nameFilters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void print(QWidget *parent, const QString &title, QPrinter *printer, std::function<void()> accepted)
{
    if (responder()) {
        const Answer a = responder()({ Request::Kind::print, title, {}, {}, {}, {} });
        if (!a.accepted)
            return;
        // A file in the answer redirects the printer to a PDF. This must happen before the
        // callback, which may start printing at once.
        if (!a.files.isEmpty()) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(a.files.first());
        }
        if (accepted)
            accepted();
        return;
    }
    auto *dialog = new QPrintDialog(printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    // Cancelling runs no callback here, unlike confirm with its `finished`.
    QObject::connect(dialog, &QDialog::accepted, dialog, [accepted = std::move(accepted)] {
        if (accepted)
            accepted();
    });
    dialog->open();
}

QString chooseFolder(QWidget *parent, const QString &caption, const QString &directory)
{
    if (responder()) {
        const QStringList files
            = responder()({ Request::Kind::chooseFolder, caption, {}, {}, directory, {} }).files;
        // An empty answer gives an empty string, the same as a cancelled dialog.
        return files.isEmpty() ? QString() : files.first();
    }
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

} // namespace Dialogs
