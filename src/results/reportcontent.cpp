/*
 * Writes the report of one session into a text document, top to bottom, all within the
 * constructor. The sections append through one shared cursor by way of a few building blocks for
 * paragraphs, lists and tables, and take much of their wording and colour roles from the classes
 * that show the same data on screen. Along the way, headings and lead-in lines leave a pending
 * position that the next paragraph or table closes into a pair in m_keeps, a record of what
 * belongs together across a page break. The page size has to be set on the document beforehand,
 * because screenshots are sized from it.
 */
#include "reportcontent.h"

#include "bandcolor.h"
#include "bulletlist.h"
#include "chip.h"
#include "comparisonbox.h"
#include "criterionrow.h"
#include "deliverybox.h"
#include "deltalabel.h"
#include "fonts.h"
#include "icons.h"
#include "lenses.h"
#include "lensrow.h"
#include "markbadge.h"
#include "notesview.h"
#include "qareview.h"
#include "reportbar.h"
#include "resultsview.h"
#include "sessiondetailview.h"
#include "textformat.h"

#include <QAbstractTextDocumentLayout>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Sizes in points: the body a little smaller than a screen's, as print usually is.
constexpr qreal titleSize = 20;
constexpr qreal markSize = 36;
constexpr qreal headingSize = 13;
constexpr qreal subheadingSize = 11;
constexpr qreal bodySize = 10;
constexpr qreal calloutSize = 9.3;
constexpr qreal captionSize = 8.5;

// The largest side a screenshot keeps: enough for print at its size on the page.
constexpr int slidePixels = 1400;

// Gives a copy of the first entry with this id, so the first of any duplicates wins, or nothing
// when no entry matches. It serves to pair a rubric's criteria with their scores and a score with
// its counterpart in the earlier session.
template <typename T> std::optional<T> withId(const QList<T> &list, const QString &id)
{
    const auto it
        = std::find_if(list.cbegin(), list.cend(), [&](const T &item) { return item.id == id; });
    if (it == list.cend())
        return std::nullopt;
    return *it;
}

// A fixed light palette, so that the report's colours do not follow the application's theme.
// Highlight is set last because its blue is looked up in the palette as filled so far.
QPalette paper()
{
    QPalette p;
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Highlight, Roles::color(Roles::Color::blue, p));
    return p;
}

} // namespace

// The order of the calls is the order of the report, since each section writes at the place where
// the one before it stopped. The bar handler and the indent width are set before any content goes
// in.
ReportContent::ReportContent(QTextDocument *document, const VivaSession &session,
    const std::optional<VivaSession> &previous, const QString &folder)
    : m_document(document)
    , m_session(session)
    , m_previous(previous)
    , m_folder(folder)
    , m_cursor(document)
{
    ReportBar::install(document);
    document->setIndentWidth(pt(18));
    header();
    // These five sections read the scorecard without checking for it, so they have to stay behind
    // this test. The sections after it cope with a session that has no marks.
    if (m_session.scorecard) {
        summary();
        criteria();
        lenses();
        judgements();
        outcomes();
    }
    comparison();
    delivery();
    questions();
    notes();
    screenshots();
}

// Flattens a role's colour onto white paper and returns it opaque, with no transparency left for
// the printer or PDF to blend. The wash multiplies the colour's own alpha: an opaque colour at
// 0.12 turns a channel of 0 into 255 * 0.88 = 224, while a channel of 255 stays 255.
QColor ReportContent::paperColour(Roles::Color role, qreal wash)
{
    const QColor c = Roles::color(role, paper());
    const qreal a = c.alphaF() * wash;
    const auto over = [a](int channel) { return int(std::lround(channel * a + 255 * (1 - a))); };
    return QColor(over(c.red()), over(c.green()), over(c.blue()));
}

// Picks slides at even steps, the first and the last included: 8 slides and a count of 4 give the
// positions 0, 2.33, 4.67 and 7, rounded to 0, 2, 5 and 7. With more slides than the count the
// step is longer than 1, so no slide is picked twice. The count then has to be at least 2, as the
// step divides by count - 1.
QList<SlideCapture> ReportContent::chosenSlides(const QList<SlideCapture> &slides, int count)
{
    if (slides.size() <= count)
        return slides;
    QList<SlideCapture> chosen;
    const qsizetype last = slides.size() - 1;
    for (int i = 0; i < count; ++i)
        chosen.append(slides.at(std::lround(double(i) * double(last) / double(count - 1))));
    return chosen;
}

QString ReportContent::notMarkedText()
{
    return tr("This report holds what the session recorded: its questions and answers, the "
              "examiner's notes and screenshots. It has no marks or review from the examiner.");
}

QString ReportContent::screenshotsHeading()
{
    return tr("Screenshots");
}

QString ReportContent::screenshotsShown(qsizetype shown, qsizetype total)
{
    return tr("%1 of the %2 screenshots, spread over the session.")
        .arg(QLocale().toString(qlonglong(shown)), QLocale().toString(qlonglong(total)));
}

// Building blocks.

qreal ReportContent::pt(qreal points) const
{
    // The layout reads lengths in formats (margins, padding, indents, image sizes) as pixels
    // at 96 dpi and scales them to its paint device.
    return points * 96 / 72.0;
}

// The page's width in the unit that pt() returns, so the two can be mixed in one sum. The page
// size is in the paint device's pixels: 9600 pixels at 1200 dpi give 9600 * 96 / 1200 = 768.
// Without a device the page size is taken as it is.
qreal ReportContent::width() const
{
    const QPaintDevice *device = m_document->documentLayout()->paintDevice();
    return m_document->pageSize().width() * 96 / (device ? device->logicalDpiX() : 96);
}

QFont ReportContent::font(qreal points, QFont::Weight weight, bool mono)
{
    QFont f = Fonts::sized(points, weight);
    if (mono)
        f = Fonts::monoDigits(f);
    // No ligatures: a reader's search and copy find "fi" as two letters, not as "ﬁ".
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// The format carries all the font's properties, not just those set explicitly, so merging it over
// another format leaves nothing of the former font behind.
QTextCharFormat ReportContent::text(qreal points, QFont::Weight weight, Roles::Color role) const
{
    QTextCharFormat f;
    f.setFont(font(points, weight), QTextCharFormat::FontPropertiesAll);
    f.setForeground(paperColour(role));
    return f;
}

QTextCharFormat ReportContent::mono(qreal points, Roles::Color role) const
{
    QTextCharFormat f;
    f.setFont(font(points, QFont::Normal, true), QTextCharFormat::FontPropertiesAll);
    f.setForeground(paperColour(role));
    return f;
}

// Starts the next paragraph and leaves the cursor at its beginning. A new document already holds
// one empty block; the first call takes that over, as inserting another would leave a blank line
// at the top. Each new block also closes a pending keep, so text that should take part in page
// keeping has to begin here or in table().
void ReportContent::beginBlock(const QTextBlockFormat &block, const QTextCharFormat &chars)
{
    if (m_fresh) {
        m_cursor.setBlockFormat(block);
        m_cursor.setBlockCharFormat(chars);
    } else {
        m_cursor.insertBlock(block, chars);
    }
    m_fresh = false;
    itemStarts(m_cursor.position());
}

// Only one position can be pending, and it waits for whatever starts next. Call this after the
// block or table it refers to has begun; before that, an earlier pending position would be
// overwritten and its pair lost.
void ReportContent::keepWithNext(int position)
{
    m_pendingKeep = position;
}

// Closes the pending keep into a pair of start positions. A heading at 10, a subheading at 20 and
// a paragraph at 40 give the pairs 10-20 and 20-40, a chain that links all three. An item is not
// paired with itself, and a keep still pending when the report ends makes no pair.
void ReportContent::itemStarts(int position)
{
    if (m_pendingKeep && *m_pendingKeep != position)
        m_keeps.append({ *m_pendingKeep, position });
    m_pendingKeep.reset();
}

// Leaves the cursor behind the text but in the same block, which is why callers that keep a
// paragraph with the next one pass block().position() and not position().
void ReportContent::paragraph(const QString &text, const QTextCharFormat &format, qreal spaceAfter)
{
    QTextBlockFormat block;
    block.setBottomMargin(pt(spaceAfter));
    beginBlock(block, format);
    m_cursor.insertText(text, format);
}

void ReportContent::heading(const QString &text)
{
    QTextBlockFormat block;
    block.setTopMargin(pt(16));
    block.setBottomMargin(pt(6));
    const QTextCharFormat format = this->text(headingSize, QFont::DemiBold);
    beginBlock(block, format);
    // Taken before the text goes in, while the cursor still stands at the start of the block.
    // Afterwards position() would give the heading's end.
    keepWithNext(m_cursor.position());
    m_cursor.insertText(text, format);
}

void ReportContent::subheading(const QString &text, Roles::Color role)
{
    QTextBlockFormat block;
    block.setTopMargin(pt(6));
    block.setBottomMargin(pt(3));
    const QTextCharFormat format = this->text(captionSize, QFont::Bold, role);
    beginBlock(block, format);
    keepWithNext(m_cursor.position());
    m_cursor.insertText(text, format);
}

// An empty list gets a line of text in place of the bullets, so its heading does not stand over
// nothing.
void ReportContent::bullets(const QStringList &items, Roles::Color dots)
{
    if (items.isEmpty()) {
        paragraph(BulletList::emptyText(), text(bodySize, QFont::Normal, Roles::Color::secondary));
        return;
    }
    QTextListFormat list;
    list.setStyle(QTextListFormat::ListDisc);
    list.setIndent(1);
    // The marker takes the block's character format: the dot in its colour, the text in the
    // body's.
    QTextCharFormat dot = text(bodySize, QFont::Normal, dots);
    QTextList *made = nullptr;
    for (const QString &item : items) {
        QTextBlockFormat block;
        block.setBottomMargin(pt(3));
        beginBlock(block, dot);
        // A block inserted with a plain format belongs to no list, even right after a list item.
        // The first item therefore creates the list around its block and the others are added to
        // it by hand.
        if (made)
            made->add(m_cursor.block());
        else
            made = m_cursor.createList(list);
        m_cursor.insertText(item, text(bodySize));
    }
}

// Writes nothing for an empty list, unlike bullets(). All items have to join one list object,
// because a list of its own for each item would number every one of them 1. The block's bold
// format applies to the number, the item's text has the normal weight.
void ReportContent::numbered(const QStringList &items)
{
    QTextListFormat list;
    list.setStyle(QTextListFormat::ListDecimal);
    list.setIndent(1);
    QTextList *made = nullptr;
    for (const QString &item : items) {
        QTextBlockFormat block;
        block.setBottomMargin(pt(3));
        beginBlock(block, text(bodySize, QFont::Bold));
        if (made)
            made->add(m_cursor.block());
        else
            made = m_cursor.createList(list);
        m_cursor.insertText(item, text(bodySize));
    }
}

// Inserts a table across the full width and moves the shared cursor below it; callers fill the
// cells through the returned table, with cursors of their own. It needs at least one row and one
// column, as it reads the first cell. The percentages are the column widths and should add up to
// 100.
QTextTable *ReportContent::table(
    int rows, const QList<qreal> &percents, qreal spaceAfter, qreal spaceBefore)
{
    QTextTableFormat format;
    format.setBorder(0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    format.setCellPadding(0);
    format.setCellSpacing(0);
    format.setMargin(0);
    format.setTopMargin(pt(spaceBefore));
    format.setBottomMargin(pt(spaceAfter));
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QList<QTextLength> widths;
    for (const qreal p : percents)
        widths.append(QTextLength(QTextLength::PercentageLength, p));
    format.setColumnWidthConstraints(widths);
    QTextTable *made = m_cursor.insertTable(rows, int(percents.size()), format);
    // Columns a little apart, the first flush with the paragraphs around the table.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < made->columns(); ++column) {
            QTextTableCellFormat cell;
            cell.setTopPadding(pt(1.5));
            cell.setBottomPadding(pt(1.5));
            cell.setLeftPadding(column == 0 ? 0 : pt(3));
            cell.setRightPadding(column + 1 == made->columns() ? 0 : pt(3));
            made->cellAt(row, column).setFormat(cell);
        }
    }
    // For page keeping, a table starts at its first cell, so a heading before it is tied to the
    // first row. This also means that a caller's keepWithNext() for the table itself has to come
    // after this call.
    itemStarts(made->cellAt(0, 0).firstPosition());
    // The empty block a table leaves behind it stays empty and as low as it can be: the
    // layout does not move the first line of a block there to the next page when it reaches
    // across the foot of this one.
    m_cursor = m_document->rootFrame()->lastCursorPosition();
    m_cursor.setBlockFormat(QTextBlockFormat());
    m_cursor.setBlockCharFormat(text(1));
    // Cleared also for a table that opens the document: the next beginBlock() then inserts a block
    // of its own and does not take over the tiny one below the table.
    m_fresh = false;
    return made;
}

// Turns a table into a tinted box. Only the first cell is padded, so this is for tables with a
// single cell, and the padding replaces what table() gave that cell.
void ReportContent::inset(QTextTable *table, const QColor &fill, qreal padding)
{
    QTextTableFormat format = table->format();
    format.setBackground(fill);
    table->setFormat(format);
    QTextTableCellFormat cell;
    cell.setPadding(pt(padding));
    table->cellAt(0, 0).setFormat(cell);
}

// Writes at the start of the cell, so a second call for the same cell would land in front of the
// first text. Callers that add to a filled cell take lastCursorPosition() themselves.
void ReportContent::put(QTextTable *table, int row, int column, const QString &text,
    const QTextCharFormat &format, Qt::Alignment alignment)
{
    QTextCursor cell = table->cellAt(row, column).firstCursorPosition();
    QTextBlockFormat block = cell.blockFormat();
    block.setAlignment(alignment);
    cell.setBlockFormat(block);
    // Merged: the first block's character format holds the cell's own format (its padding).
    cell.mergeBlockCharFormat(format);
    cell.insertText(text, format);
}

// The length comes from value and maximum, the colour from mark, which is always on the scale of
// 100. They are separate because a lens is scored out of 10 but coloured like a mark.
void ReportContent::bar(
    QTextTable *table, int row, int column, double value, double maximum, double mark)
{
    QTextCursor cell = table->cellAt(row, column).firstCursorPosition();
    cell.insertText(QString(QChar::ObjectReplacementCharacter),
        ReportBar::format(
            value, maximum, paperColour(bandRole(mark)), paperColour(Roles::Color::faintFill)));
}

// Sections.

void ReportContent::header()
{
    paragraph(m_session.title, text(titleSize, QFont::Bold), 4);
    paragraph(SessionDetailView::infoLine(m_session, QLocale()),
        text(calloutSize, QFont::Normal, Roles::Color::secondary), 10);
    // The badge below needs a mark, so an unmarked session gets the notice in its place and the
    // header ends here.
    if (!m_session.scorecard) {
        notice();
        return;
    }
    const double mark = m_session.scorecard->weightedMark;
    QTextTable *badge = table(1, { 22, 78 }, 6);
    for (int column = 0; column < 2; ++column) {
        QTextTableCell cell = badge->cellAt(0, column);
        // Starts from the cell's present format, so that the padding set by table() survives the
        // change of alignment.
        QTextCharFormat middle = cell.format();
        middle.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cell.setFormat(middle);
    }
    put(badge, 0, 0, MarkBadge::format(mark), text(markSize, QFont::Bold, bandRole(mark)));
    put(badge, 0, 1, bandFor(mark), text(subheadingSize + 2, QFont::DemiBold, bandRole(mark)));
    // The change is shown only when the earlier session was marked too: 68.5 after 64 gives a
    // delta of 4.5. It goes in a second block of the same cell, below the band, so it has to be
    // written after it.
    if (m_previous && m_previous->scorecard) {
        const double delta = mark - m_previous->scorecard->weightedMark;
        QTextCursor cell = badge->cellAt(0, 1).lastCursorPosition();
        const QTextCharFormat format = text(calloutSize, QFont::Medium, DeltaLabel::roleOf(delta));
        cell.insertBlock(QTextBlockFormat(), format);
        cell.insertText(DeltaLabel::textFor(delta, SessionDetailView::deltaSuffix()), format);
    }
}

void ReportContent::notice()
{
    // A tinted box, so that nobody takes the report for a marked one.
    QTextTable *box = table(1, { 100 }, 8, 4);
    inset(box, paperColour(Roles::Color::orange, 0.12), 8);
    QTextCursor cell = box->cellAt(0, 0).firstCursorPosition();
    const QTextCharFormat title = text(subheadingSize, QFont::DemiBold, Roles::Color::orange);
    cell.mergeBlockCharFormat(title);
    cell.insertText(ResultsView::placeholderTitle(), title);
    // The screen shows a failed marking's message only while the session has no marks.
    if (m_session.errorMessage) {
        const QTextCharFormat error = text(calloutSize, QFont::Normal, Roles::Color::red);
        cell.insertBlock(QTextBlockFormat(), error);
        cell.insertText(*m_session.errorMessage, error);
    }
    const QTextCharFormat body = text(calloutSize);
    cell.insertBlock(QTextBlockFormat(), body);
    cell.insertText(notMarkedText(), body);
}

void ReportContent::summary()
{
    const Scorecard &sc = *m_session.scorecard;
    heading(ResultsView::cardTitle(ResultsView::Card::summary));
    paragraph(sc.overall_comment, text(bodySize), 6);
    if (!sc.confidence_note.isEmpty())
        paragraph(sc.confidence_note, text(captionSize, QFont::Normal, Roles::Color::secondary));
}

// The rubric leads and the scores are looked up by id, so the lines come in the rubric's order. A
// criterion without a score is passed over, and a score whose id is not among the graded criteria
// does not appear. A session that carries no rubric is laid out by the built-in one.
void ReportContent::criteria()
{
    const Scorecard &sc = *m_session.scorecard;
    const Rubric &rubric = m_session.rubric ? *m_session.rubric : Rubric::builtin();
    const std::optional<Scorecard> before = m_previous ? m_previous->scorecard : std::nullopt;
    heading(ResultsView::rubricTitle(rubric, sc.weightedMark));
    for (const RubricCriterion &c : rubric.graded()) {
        const std::optional<CriterionScore> s = withId(sc.criteria, c.id);
        if (!s)
            continue;
        // The columns are name, weight, band, bar, mark and change since the earlier session. Each
        // criterion has a table of its own because its details follow as ordinary paragraphs
        // across the full width.
        QTextTable *line = table(1, { 44, 8, 16, 14, 6, 12 }, 2, 8);
        const int start = line->cellAt(0, 0).firstPosition();
        put(line, 0, 0, c.name, text(bodySize, QFont::DemiBold));
        put(line, 0, 1, weightPercentText(c.weight),
            text(captionSize, QFont::Normal, Roles::Color::secondary));
        put(line, 0, 2, s->band, text(captionSize, QFont::Normal, Roles::Color::secondary),
            Qt::AlignRight);
        bar(line, 0, 3, double(s->mark), 100, double(s->mark));
        put(line, 0, 4, cformat("%lld", (long long)s->mark), mono(bodySize), Qt::AlignRight);
        // The last cell stays empty unless the earlier session scored the same criterion. A mark
        // of 72 after 65 gives a delta of 7.
        if (const std::optional<CriterionScore> p
            = before ? withId(before->criteria, c.id) : std::nullopt) {
            const double delta = double(s->mark - p->mark);
            put(line, 0, 5, DeltaLabel::textFor(delta),
                text(captionSize, QFont::Medium, DeltaLabel::roleOf(delta)));
        }
        // Ties the line to its first detail, or to whatever comes next when the criterion has
        // none.
        keepWithNext(start);

        for (const CriterionRow::DetailPart &part : CriterionRow::detailParts(*s)) {
            if (part.items.isEmpty())
                continue;
            subheading(part.heading);
            bullets(part.items, part.dots);
        }
        if (const std::optional<QString> next = CriterionRow::nextBandText(c, *s))
            paragraph(*next, text(captionSize, QFont::Normal, Roles::Color::secondary), 8);
    }
    // A rubric can return several gates, but one line is written: its title comes from the first
    // gate and its status from the scorecard's ethics gate. A rubric without gates gets no line.
    if (const QList<RubricCriterion> gates = rubric.gates(); !gates.isEmpty()) {
        QTextTable *line = table(1, { 70, 30 }, 2, 8);
        const int start = line->cellAt(0, 0).firstPosition();
        put(line, 0, 0, ResultsView::gateTitle(gates.first()), text(bodySize, QFont::DemiBold));
        put(line, 0, 1, ResultsView::gateStatusText(sc.ethics_gate),
            text(calloutSize, QFont::Medium, ResultsView::gateRole(sc.ethics_gate)),
            Qt::AlignRight);
        if (!sc.ethics_gate.note.isEmpty()) {
            keepWithNext(start);
            paragraph(
                sc.ethics_gate.note, text(captionSize, QFont::Normal, Roles::Color::secondary));
        }
    }
}

// Here the scorecard leads, so the lenses appear in its order. The change is in points out of 10,
// not rescaled like the bar's colour: 7 after 5 gives a delta of 2.
void ReportContent::lenses()
{
    const Scorecard &sc = *m_session.scorecard;
    const std::optional<Scorecard> before = m_previous ? m_previous->scorecard : std::nullopt;
    heading(ResultsView::cardTitle(ResultsView::Card::lenses));
    for (const LensScore &l : sc.lenses) {
        QTextTable *line = table(1, { 58, 16, 12, 14 }, 1, 6);
        const int start = line->cellAt(0, 0).firstPosition();
        put(line, 0, 0, Lenses::title(l.id), text(bodySize, QFont::DemiBold));
        // A lens score of 7 takes the colour of a mark of 70, as on the screen.
        bar(line, 0, 1, double(l.score), 10, double(l.score) * 10);
        put(line, 0, 2, LensRow::scoreText(l.score), mono(bodySize), Qt::AlignRight);
        if (const std::optional<LensScore> p
            = before ? withId(before->lenses, l.id) : std::nullopt) {
            const double delta = double(l.score - p->score);
            put(line, 0, 3, DeltaLabel::textFor(delta),
                text(captionSize, QFont::Medium, DeltaLabel::roleOf(delta)));
        }
        // The line is kept with what follows only when there is a comment. Without this test it
        // would be tied to the next lens, and lenses without comments would form one long chain.
        if (!l.comment.isEmpty()) {
            keepWithNext(start);
            paragraph(l.comment, text(calloutSize, QFont::Normal, Roles::Color::secondary), 8);
        }
    }
}

// Actions, strengths and weaknesses have their headings even when they are empty. Unsupported
// claims and contradictions are left out altogether when there are none.
void ReportContent::judgements()
{
    using Card = ResultsView::Card;
    const Scorecard &sc = *m_session.scorecard;
    heading(ResultsView::cardTitle(Card::actions));
    numbered(sc.top_actions);
    heading(ResultsView::cardTitle(Card::strengths));
    bullets(sc.strengths, Roles::Color::green);
    heading(ResultsView::cardTitle(Card::weaknesses));
    bullets(sc.weaknesses, Roles::Color::orange);
    if (!sc.unsupported_claims.isEmpty()) {
        heading(ResultsView::cardTitle(Card::claims));
        bullets(sc.unsupported_claims, Roles::Color::red);
    }
    if (!sc.contradictions.isEmpty()) {
        heading(ResultsView::cardTitle(Card::contradictions));
        for (const Contradiction &c : sc.contradictions) {
            paragraph(ResultsView::claimText(c), text(calloutSize, QFont::Medium), 1);
            keepWithNext(m_cursor.block().position());
            paragraph(c.conflict, text(calloutSize, QFont::Normal, Roles::Color::secondary), 8);
        }
    }
}

void ReportContent::outcomes()
{
    const Scorecard &sc = *m_session.scorecard;
    heading(ResultsView::cardTitle(ResultsView::Card::outcomes));
    // A table needs at least one row, so with no outcomes the heading is all that is written.
    if (sc.learning_outcomes.isEmpty())
        return;
    QTextTable *rows = table(int(sc.learning_outcomes.size()), { 9, 17, 74 });
    for (int i = 0; i < sc.learning_outcomes.size(); ++i) {
        const LOScore &lo = sc.learning_outcomes.at(i);
        put(rows, i, 0, lo.id, text(bodySize, QFont::Bold));
        put(rows, i, 1, lo.band, text(bodySize, QFont::Normal, Roles::Color::secondary));
        put(rows, i, 2, lo.comment, text(calloutSize));
    }
}

// Reads the comparison stored in the session and not m_previous, so this section can appear
// without the earlier session at hand, and the other way round.
void ReportContent::comparison()
{
    if (!m_session.comparison)
        return;
    const ProgressComparison &cmp = *m_session.comparison;
    heading(ComparisonBox::heading());
    paragraph(cmp.trend_summary, text(bodySize), 6);
    for (const ComparisonBox::Part &part : ComparisonBox::parts(cmp)) {
        subheading(part.heading, part.color);
        bullets(part.items, part.color);
    }
    if (!cmp.focus_next_session.isEmpty()) {
        subheading(ComparisonBox::focusHeading());
        bullets(cmp.focus_next_session, Roles::Color::blue);
    }
}

// Current and earlier figures are matched up in one call, so both stand in the same row. The third
// cell stays empty for a row that has no earlier value.
void ReportContent::delivery()
{
    if (!m_session.delivery)
        return;
    heading(DeliveryBox::heading());
    const std::optional<DeliveryStats> before = m_previous ? m_previous->delivery : std::nullopt;
    const QList<DeliveryBox::Row> rows = DeliveryBox::rows(*m_session.delivery, before);
    QTextTable *grid = table(int(rows.size()), { 30, 45, 25 }, 6);
    for (int i = 0; i < rows.size(); ++i) {
        const DeliveryBox::Row &row = rows.at(i);
        put(grid, i, 0, row.label, text(bodySize, QFont::Normal, Roles::Color::secondary));
        put(grid, i, 1, row.value, mono(bodySize));
        if (row.previous)
            put(grid, i, 2, DeliveryBox::previousText(*row.previous),
                text(captionSize, QFont::Normal, Roles::Color::tertiary));
    }
    paragraph(DeliveryBox::footnote(), text(captionSize, QFont::Normal, Roles::Color::secondary));
}

void ReportContent::questions()
{
    heading(SessionDetailView::tabTitle(QStringLiteral("qa")));
    if (m_session.turns.isEmpty()) {
        paragraph(QAReview::emptyText(), text(bodySize, QFont::Normal, Roles::Color::secondary));
        return;
    }
    for (const QATurn &turn : m_session.turns)
        question(turn);
}

// Writes the number line, the reaction, the question, the answer and then the review. The keeps
// chain the first of these down to the start of the answer, so a question is not parted from its
// answer; nothing ties the answer to what follows it. Without a review, the quality, the verdict
// and the hint for a stronger answer are left out.
void ReportContent::question(const QATurn &turn)
{
    const std::optional<QuestionReview> review = QAReview::reviewFor(m_session, turn);
    // The turn with index 0 follows the section's heading directly and needs no extra space; the
    // later ones are set 12 points apart.
    QTextTable *top = table(1, { 80, 20 }, 2, turn.index > 0 ? 12 : 0);
    const int start = top->cellAt(0, 0).firstPosition();
    put(top, 0, 0, QAReview::numberText(turn), text(subheadingSize, QFont::DemiBold));
    // The kind, criterion and time go behind the number in the same line, hence the cursor at the
    // end of the cell that put() has just filled.
    QTextCursor cell = top->cellAt(0, 0).lastCursorPosition();
    cell.insertText(QStringLiteral("   ") + Chip::capitalised(QAReview::kindText(turn.kind))
            + QStringLiteral(" · ")
            + Chip::capitalised(QAReview::criterionText(m_session, turn.criterion))
            + QStringLiteral("   "),
        text(captionSize, QFont::Medium, Roles::Color::secondary));
    cell.insertText(formatClock(turn.askedAt), mono(captionSize, Roles::Color::secondary));
    // The answer's quality is out of 10 and the colour bands are out of 100, so a quality of 7 is
    // coloured like a mark of 70.
    if (review)
        put(top, 0, 1, QAReview::qualityText(review->answer_quality),
            text(bodySize, QFont::Bold, bandRole(double(review->answer_quality) * 10)),
            Qt::AlignRight);
    keepWithNext(start);

    if (!turn.reaction.isEmpty()) {
        QTextCharFormat italic = text(bodySize, QFont::Normal, Roles::Color::secondary);
        italic.setFontItalic(true);
        paragraph(turn.reaction, italic, 3);
        keepWithNext(m_cursor.block().position());
    }
    paragraph(turn.question, text(subheadingSize, QFont::DemiBold), 4);
    keepWithNext(m_cursor.block().position());

    // The answer on a faint inset, as on the screen.
    QTextTable *answer = table(1, { 100 }, 3);
    inset(answer, paperColour(Roles::Color::faintFill), 6);
    put(answer, 0, 0, QAReview::answerText(turn), text(bodySize));
    paragraph(
        QAReview::answerTime(turn), text(captionSize, QFont::Normal, Roles::Color::secondary), 4);

    if (review) {
        paragraph(review->verdict, text(calloutSize), 3);
        const QTextCharFormat blue = text(calloutSize, QFont::Normal, Roles::Color::blue);
        QTextBlockFormat block;
        block.setBottomMargin(pt(4));
        beginBlock(block, blue);
        // Rounded up to whole units, so the icon is no smaller than the text beside it: 9.3 points
        // are 12.4 units and give 13.
        const int size = int(std::ceil(pt(calloutSize)));
        const QString name = QStringLiteral("report-lightbulb");
        // The picture is added to the document by the first question that has a review. Later ones
        // find it under the same name and refer to it again.
        if (m_document->resource(QTextDocument::ImageResource, QUrl(name)).isNull()) {
            const QIcon bulb = Icons::get(
                QStringLiteral("lightbulb"), {}, QStringLiteral(":/icons/lightbulb.svg"));
            m_document->addResource(QTextDocument::ImageResource, QUrl(name),
                Icons::tinted(bulb, paperColour(Roles::Color::blue), 96).toImage());
        }
        QTextImageFormat image;
        image.setName(name);
        image.setWidth(size);
        image.setHeight(size);
        image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        m_cursor.insertImage(image);
        m_cursor.insertText(QStringLiteral(" ") + review->stronger_answer_would_include, blue);
    }
}

// The heading and the caption are written even when there are no notes. Each time is kept with the
// note below it.
void ReportContent::notes()
{
    heading(SessionDetailView::tabTitle(QStringLiteral("notes")));
    paragraph(NotesView::caption(), text(captionSize, QFont::Normal, Roles::Color::secondary), 8);
    for (const ExaminerNote &note : m_session.notes) {
        paragraph(formatClock(note.time), mono(captionSize, Roles::Color::secondary), 1);
        keepWithNext(m_cursor.block().position());
        paragraph(note.text, text(bodySize), 8);
    }
}

// Works in two passes: first it loads and frames the pictures, then it lays them out. The heading
// is written in between, once it is known that at least one picture could be read.
void ReportContent::screenshots()
{
    if (m_folder.isEmpty())
        return;
    // Slides without a file are dropped before the choice is made. Otherwise they would use up
    // places in it, and fewer pictures than possible would be shown.
    QList<SlideCapture> present;
    for (const SlideCapture &slide : m_session.slides)
        if (slideFilePath(m_folder, slide.file))
            present.append(slide);
    struct Shot
    {
        QImage image;
        double time;
    };
    QList<Shot> shots;
    for (const SlideCapture &slide : chosenSlides(present)) {
        QImageReader reader(*slideFilePath(m_folder, slide.file));
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Scaling while reading avoids holding the full picture in memory: 2800 by 2100 comes in
        // as 1400 by 1050. The limit is the same for both sides, so it also holds for a picture
        // that is turned after reading. When the size cannot be told in advance, the picture is
        // read as it is.
        if (size.isValid() && (size.width() > slidePixels || size.height() > slidePixels))
            reader.setScaledSize(size.scaled(slidePixels, slidePixels, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull())
            continue;
        // A thin frame, so that a white slide does not melt into the paper.
        image = image.convertToFormat(QImage::Format_RGB32);
        QPainter frame(&image);
        // In the picture's own pixels, so the line grows with it: a width of 1400 gives 3, and
        // narrow pictures keep at least 2.
        const int line = std::max(2, image.width() / 400);
        frame.setPen(QPen(paperColour(Roles::Color::tertiary), line));
        frame.setBrush(Qt::NoBrush);
        // A pen draws half its width to either side of the path. Moving the rectangle in by half a
        // line keeps the whole frame inside the picture.
        frame.drawRect(
            QRectF(image.rect()).adjusted(line / 2.0, line / 2.0, -line / 2.0, -line / 2.0));
        // The painter has to release the image before it is copied into the list.
        frame.end();
        shots.append({ image, slide.time });
    }
    if (shots.isEmpty())
        return;

    heading(screenshotsHeading());
    // The total counts every slide of the session, so the line also appears when files are missing
    // or unreadable: with 5 slides and one file gone it says 4 of 5.
    if (m_session.slides.size() > shots.size()) {
        paragraph(screenshotsShown(shots.size(), m_session.slides.size()),
            text(captionSize, QFont::Normal, Roles::Color::secondary), 6);
        keepWithNext(m_cursor.block().position());
    }
    // Rounded up, so that an odd last picture has a row: 5 pictures need 3 rows, the fifth goes to
    // row 2, column 0, and the cell beside it stays empty.
    const int rows = int((shots.size() + 1) / 2);
    QTextTable *grid = table(rows, { 50, 50 });
    // Two side by side, none taller than a third of the page.
    const qreal cellWidth = width() / 2 - pt(6);
    // A third of the page's height, brought from device pixels to the unit of width() by the ratio
    // of the two widths. A page of 9600 by 13200 pixels with a width() of 768 gives 4400 * 768 /
    // 9600 = 352.
    const qreal tallest
        = m_document->pageSize().height() / 3 * width() / m_document->pageSize().width();
    for (int i = 0; i < shots.size(); ++i) {
        const Shot &shot = shots.at(i);
        // The name is what links the image in the text to the stored picture, so each picture
        // needs one of its own.
        const QString name = QStringLiteral("report-slide-%1").arg(i + 1);
        m_document->addResource(QTextDocument::ImageResource, QUrl(name), shot.image);
        // Fits the picture within both limits and keeps its shape: 1400 by 1050 in a space of 376
        // by 352 becomes 376 by 282. A small picture is enlarged in the same way.
        QSizeF size = QSizeF(shot.image.size()).scaled(cellWidth, tallest, Qt::KeepAspectRatio);
        QTextImageFormat image;
        image.setName(name);
        image.setWidth(size.width());
        image.setHeight(size.height());
        QTextCursor cell = grid->cellAt(i / 2, i % 2).firstCursorPosition();
        cell.insertImage(image);
        const QTextCharFormat time = mono(captionSize, Roles::Color::secondary);
        // A new block in the same cell puts the time below the picture, and the two move together
        // in the grid.
        cell.insertBlock(QTextBlockFormat(), time);
        cell.insertText(formatClock(shot.time), time);
    }
}
