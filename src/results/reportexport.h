#pragma once

#include "sessionreport.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

class QWidget;

// What the user does with a session's report: save it as a PDF, or print it. Dialogs and
// alerts go through the dialog seam.
class ReportExport
{
    Q_DECLARE_TR_FUNCTIONS(ReportExport)

public:
    // Asks where to save (the session's title as the name, in the Documents folder) and writes
    // the PDF there in one step, on the locale's paper. The path written; empty when cancelled
    // or when writing failed, which an alert explains.
    static QString save(QWidget *parent, const SessionReport &report);
    // Writes the PDF to `path` in one step; an alert explains a failure.
    static bool write(QWidget *parent, const SessionReport &report, const QString &path,
        const QPageLayout &layout, const QPageRanges &ranges = {});
    // Qt's print dialog, then the report on the chosen printer, or into the chosen file as
    // save() writes it. `report` is asked for the report once the user has chosen, so that it
    // is the session as it is then. Does not block.
    static void print(QWidget *parent, std::function<SessionReport()> report);

    static QString saveCaption(); // "Export report"
    static QString printCaption(); // "Print report"
    static QString saveFailed(); // the alert's title when writing failed
    static QString printFailed(); // the alert's title when the printer refused
};
