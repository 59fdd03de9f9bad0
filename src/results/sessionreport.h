#pragma once

#include "vivasession.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QString>

#include <optional>

class QLocale;
class QPagedPaintDevice;

// A session's report to share: every section of the session on numbered pages, each page after
// the first headed by the session's title and date, no line split between two pages. Painted
// on any paged device: a PDF in memory or a printer.
class SessionReport
{
    Q_DECLARE_TR_FUNCTIONS(SessionReport)

public:
    // `previous` is the marked session compared against; `folder` the session's own folder,
    // where its screenshots are (empty for none).
    SessionReport(VivaSession session, std::optional<VivaSession> previous, QString folder);

    const VivaSession &session() const { return m_session; }

    // Lays the report out for the device's paper and paints the pages in its page ranges (all
    // when it has none). The device's page layout is switched to the whole sheet: the report
    // keeps its own margins. The number of pages painted, or 0 when the device could not be
    // painted on.
    int print(QPagedPaintDevice *device) const;
    // The whole report as a PDF (fonts embedded), made in memory.
    QByteArray pdf(const QPageLayout &layout, const QPageRanges &ranges = {}) const;
    QByteArray pdf(const QPageSize &size) const;

    // Letter where that is the usual paper (the United States, Canada, Mexico, the Philippines
    // and a few countries of Latin America), A4 everywhere else.
    static QPageSize pageSizeFor(const QLocale &locale);
    // The session's title made safe as a file name, with ".pdf".
    static QString suggestedFileName(const VivaSession &session);
    static QString pageNumberText(int page, int count); // "Page 2 of 5"

private:
    VivaSession m_session;
    std::optional<VivaSession> m_previous;
    QString m_folder;
};
