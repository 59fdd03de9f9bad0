/*
 * Saves a session's report as a PDF or sends it to a printer. Both ways to a PDF end in write(),
 * which has the pages rendered to bytes before the file is touched and reports failure in an
 * alert. Printing carries on in a callback after print() has returned, so what the callback needs
 * is held by it and not by the caller's stack.
 */
#include "reportexport.h"

#include "atomicfile.h"
#include "dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QPrinter>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

namespace {

QString startFolder()
{
    // The location can be empty or name a folder that does not exist; the home folder is used
    // then.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

QString ReportExport::saveCaption()
{
    return tr("Export report");
}

QString ReportExport::printCaption()
{
    return tr("Print report");
}

QString ReportExport::saveFailed()
{
    return tr("The report could not be saved.");
}

QString ReportExport::printFailed()
{
    return tr("The report could not be printed.");
}

QString ReportExport::save(QWidget *parent, const SessionReport &report)
{
    const QString path = Dialogs::saveFile(parent, saveCaption(),
        QDir(startFolder()).filePath(SessionReport::suggestedFileName(report.session())),
        { tr("PDF documents (*.pdf)") }, QStringLiteral("pdf"));
    if (path.isEmpty())
        return {};
    const QPageLayout layout(
        SessionReport::pageSizeFor(QLocale()), QPageLayout::Portrait, QMarginsF());
    return write(parent, report, path, layout) ? path : QString();
}

bool ReportExport::write(QWidget *parent, const SessionReport &report, const QString &path,
    const QPageLayout &layout, const QPageRanges &ranges)
{
    // Made whole in memory first: a failure while writing leaves any old file as it was.
    const QByteArray bytes = report.pdf(layout, ranges);
    // Completes the alert's sentence after the colon, so the text set here starts in lower case.
    QString why;
    if (bytes.isEmpty())
        why = tr("the pages could not be laid out.");
    else if (AtomicFile::write(path, bytes, &why))
        return true;
    Dialogs::alert(parent, saveFailed(),
        tr("%1 could not be written: %2").arg(QDir::toNativeSeparators(path), why)
            + QStringLiteral("\n\n") + tr("Choose another folder and try again."));
    return false;
}

void ReportExport::print(QWidget *parent, std::function<SessionReport()> report)
{
    // Shared with the callback, which keeps the printer alive after print() returns.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageSize(SessionReport::pageSizeFor(QLocale()));
    printer->setFullPage(true);
    printer->setDocName(report().session().title);
    // Becomes null if the widget is destroyed while the dialog is open.
    QPointer<QWidget> owner(parent);
    Dialogs::print(parent, printCaption(), printer.get(), [owner, printer, report] {
        const SessionReport now = report();
        // A PDF goes through write() and not the printer's own painting, so it gets the same
        // handling of failures as save().
        if (printer->outputFormat() == QPrinter::PdfFormat
            && !printer->outputFileName().isEmpty()) {
            write(owner, now, printer->outputFileName(), printer->pageLayout(),
                printer->pageRanges());
            return;
        }
        printer->setFullPage(true);
        // A result of 0 is taken as the printer's refusal.
        if (now.print(printer.get()) == 0)
            Dialogs::alert(owner, printFailed(),
                tr("The printer %1 could not be used. Check that it is connected and "
                   "switched on, or print to a file.")
                    .arg(printer->printerName()));
    });
}
