#pragma once

#include "palette.h"
#include "vivasession.h"

#include <QCoreApplication>
#include <QFont>
#include <QList>
#include <QTextCursor>

#include <optional>

class QTextDocument;
class QTextTable;

// The text of a session's report, written into a document section by section in the order a
// reader takes them: the header with the mark (or why there is none), the examiner's summary,
// the rubric, lenses and the other judgements, the comparison with the previous session, the
// delivery, the questions and answers, the examiner's notes and a few screenshots. Every text
// goes in as plain text; the wordings are the screens' own.
class ReportContent
{
    Q_DECLARE_TR_FUNCTIONS(ReportContent)

public:
    // Two items that belong on one page: a heading and what follows it. The item at `first`
    // moves to the next page when the first line at `next` would not be on its page.
    struct Keep
    {
        int first = 0;
        int next = 0;
    };

    // The document must already have its paint device and page size: sizes are in its pixels.
    // `folder` is the session's folder, where the screenshots are; empty for none.
    ReportContent(QTextDocument *document, const VivaSession &session,
        const std::optional<VivaSession> &previous, const QString &folder);

    const QList<Keep> &keeps() const { return m_keeps; }

    // The report's fonts: the desktop's family at a size in points, without ligatures.
    static QFont font(qreal points, QFont::Weight weight = QFont::Normal, bool mono = false);
    // The colours on paper: the kit's light values, made opaque over white for printers;
    // `wash` below 1 gives the faint tint of the colour.
    static QColor paperColour(Roles::Color role, qreal wash = 1);
    // At most `count` screenshots spread evenly from the first to the last.
    static QList<SlideCapture> chosenSlides(const QList<SlideCapture> &slides, int count = 6);
    static QString notMarkedText(); // what the first page says of a session without marks
    static QString screenshotsHeading();
    static QString screenshotsShown(qsizetype shown, qsizetype total); // "6 of 14 screenshots…"

private:
    void header();
    void notice();
    void summary();
    void criteria();
    void lenses();
    void judgements();
    void outcomes();
    void comparison();
    void delivery();
    void questions();
    void question(const QATurn &turn);
    void notes();
    void screenshots();

    void heading(const QString &text);
    void subheading(const QString &text, Roles::Color role = Roles::Color::primary);
    void paragraph(const QString &text, const QTextCharFormat &format, qreal spaceAfter = 4);
    void bullets(const QStringList &items, Roles::Color dots);
    void numbered(const QStringList &items);
    // A borderless table of one row or more at the end, columns by percentage of the width;
    // the spaces in points.
    QTextTable *table(
        int rows, const QList<qreal> &percents, qreal spaceAfter = 4, qreal spaceBefore = 0);
    // A one-cell table as a tinted box, the text `padding` points inside.
    void inset(QTextTable *table, const QColor &fill, qreal padding);
    void put(QTextTable *table, int row, int column, const QString &text,
        const QTextCharFormat &format, Qt::Alignment alignment = Qt::AlignLeft);
    void bar(QTextTable *table, int row, int column, double value, double maximum, double mark);

    void beginBlock(const QTextBlockFormat &block, const QTextCharFormat &chars);
    void keepWithNext(int position);
    void itemStarts(int position);
    QTextCharFormat text(qreal points, QFont::Weight weight = QFont::Normal,
        Roles::Color role = Roles::Color::primary) const;
    QTextCharFormat mono(qreal points, Roles::Color role = Roles::Color::primary) const;
    qreal pt(qreal points) const;
    qreal width() const; // of the page's text, in the units of pt()

    QTextDocument *m_document;
    const VivaSession &m_session;
    const std::optional<VivaSession> &m_previous;
    const QString m_folder;
    QTextCursor m_cursor;
    bool m_fresh = true; // the document's first block is still empty and unused
    std::optional<int> m_pendingKeep;
    QList<Keep> m_keeps;
};
