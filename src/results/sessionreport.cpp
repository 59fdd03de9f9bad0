#include "sessionreport.h"

#include "filenames.h"
#include "reportcontent.h"
#include "textformat.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QHash>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace {

// The report's own margins, in millimetres; the header and footer sit inside the top and
// bottom ones.
constexpr qreal sideMargin = 20;
constexpr qreal topMargin = 24;
constexpr qreal bottomMargin = 22;
constexpr qreal headerLine = 13; // from the top edge, the header's baseline
constexpr qreal footerLine = 12; // from the bottom edge, the footer's baseline
constexpr qreal marginSize = 8; // points, the header's and footer's text

struct Pages
{
    QRectF content; // the text's area on every page, in device pixels
    qreal mm = 1; // device pixels per millimetre
};

Pages pagesOf(const QPagedPaintDevice *device)
{
    const int dpi = device->logicalDpiY();
    const QRectF sheet = device->pageLayout().fullRectPixels(dpi);
    Pages p;
    p.mm = dpi / 25.4;
    p.content = QRectF(sheet.left() + sideMargin * p.mm, sheet.top() + topMargin * p.mm,
        sheet.width() - 2 * sideMargin * p.mm, sheet.height() - (topMargin + bottomMargin) * p.mm);
    return p;
}

qreal firstLineTop(QTextDocument &doc, const QTextBlock &block)
{
    return doc.documentLayout()->blockBoundingRect(block).top();
}

qreal firstLineBottom(QTextDocument &doc, const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    const qreal height = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : 0;
    return firstLineTop(doc, block) + height;
}

// Starts the item of the block (the table it is in, or the block itself) on a new page; false
// when it already does.
bool breakBefore(const QTextBlock &block)
{
    QTextCursor at(block);
    if (QTextTable *table = at.currentTable()) {
        QTextTableFormat format = table->format();
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            return false;
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        table->setFormat(format);
        return true;
    }
    QTextBlockFormat format = block.blockFormat();
    if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        return false;
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    at.setBlockFormat(format);
    return true;
}

// A heading left alone at the foot of a page moves to the top of the next, with what it
// heads; so does a chain of them (a question's number, the examiner's reaction, the question).
// In document order, so that each move is seen by the ones after it.
void keepTogether(QTextDocument &doc, const QList<ReportContent::Keep> &keeps)
{
    const qreal page = doc.pageSize().height();
    QHash<int, int> before; // an item's position -> the item kept with it from above
    for (const ReportContent::Keep &keep : keeps)
        before.insert(keep.next, keep.first);
    const auto topOf = [&](int position) { return firstLineTop(doc, doc.findBlock(position)); };
    for (const ReportContent::Keep &keep : keeps) {
        const QTextBlock next = doc.findBlock(keep.next);
        if (!doc.findBlock(keep.first).isValid() || !next.isValid())
            continue;
        const int at = int(topOf(keep.first) / page);
        if (int((firstLineBottom(doc, next) - 0.5) / page) == at)
            continue;
        int head = keep.first;
        while (before.contains(head) && int(topOf(before.value(head)) / page) == at)
            head = before.value(head);
        // Already at the top of its page: moving it would only leave a blank page.
        const qreal top = topOf(head);
        if (top - at * page < page / 100)
            continue;
        // Laid out again whole after a move: see settlePages.
        if (breakBefore(doc.findBlock(head)))
            doc.markContentsDirty(0, doc.characterCount());
    }
}

// Every line on one page, and every paragraph too. A paragraph that runs on over a page break
// becomes two, one on each page: the layout draws a whole paragraph wherever part of it shows,
// and the line above a page's top with it; hidden under the clip, that line would still be in
// the PDF's text, found twice by a search. A line reaching across the foot of a page (Qt's
// layout leaves the first line after a table there) moves down to the next page. The edits
// are found on one layout and made from the last back, so that each position still holds;
// then the whole document is laid out again (its partial relayout after such edits misplaces
// lines too). Returns how many edits were made.
int settlePages(QTextDocument &doc)
{
    const qreal page = doc.pageSize().height();
    const QPaintDevice *device = doc.documentLayout()->paintDevice();
    // Lengths in formats are pixels at 96 dpi; the layout's are the device's.
    const qreal formatUnits = 96.0 / (device ? device->logicalDpiY() : 96);
    struct Edit
    {
        int position; // where the block splits; its start when it only moves down
        qreal down = 0; // device pixels to move the block down by
    };
    QList<Edit> edits;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        const qreal origin = firstLineTop(doc, block) - layout->lineAt(0).y();
        const int first = int((origin + layout->lineAt(0).y()) / page);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qreal top = origin + line.y();
            const bool across = int(top / page) != int((top + line.height() - 0.5) / page);
            if (i == 0 && across) {
                edits.append({ block.position(), (int(top / page) + 1) * page - top + 1 });
                break;
            }
            if (i > 0 && (across || int((top + line.height() / 2) / page) != first)) {
                edits.append({ block.position() + line.textStart(), 0 });
                break;
            }
        }
    }
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        const Edit &edit = edits.at(i);
        const QTextBlock block = doc.findBlock(edit.position);
        QTextCursor at(block);
        if (edit.position == block.position()) {
            QTextBlockFormat format = block.blockFormat();
            format.setTopMargin(format.topMargin() + edit.down * formatUnits);
            at.setBlockFormat(format);
            continue;
        }
        const QTextBlockFormat was = block.blockFormat();
        QTextBlockFormat head = was;
        head.setBottomMargin(0);
        QTextBlockFormat rest = was;
        rest.setTopMargin(0);
        rest.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        // A list item goes on without a second marker, its text where the item's is.
        if (QTextList *list = block.textList()) {
            rest.setObjectIndex(-1);
            rest.setIndent(list->format().indent());
        }
        at.setBlockFormat(head);
        at.setPosition(edit.position);
        at.insertBlock(rest, block.charFormat());
    }
    if (!edits.isEmpty())
        doc.markContentsDirty(0, doc.characterCount());
    return int(edits.size());
}

void paintMargins(
    QPainter &painter, const Pages &p, const VivaSession &session, int page, int count)
{
    painter.save();
    const QFont font = ReportContent::font(marginSize);
    painter.setFont(font);
    painter.setPen(ReportContent::paperColour(Roles::Color::secondary));
    const QFontMetricsF metrics(font, painter.device());
    const QRectF &c = p.content;
    if (page > 0) {
        const qreal baseline = c.top() - (topMargin - headerLine) * p.mm;
        const QString date = abbreviatedDateTime(session.createdAt);
        const qreal dateWidth = metrics.horizontalAdvance(date);
        const QString title
            = metrics.elidedText(session.title, Qt::ElideRight, c.width() - dateWidth - 6 * p.mm);
        painter.drawText(QPointF(c.left(), baseline), title);
        painter.drawText(QPointF(c.right() - dateWidth, baseline), date);
        painter.setPen(QPen(ReportContent::paperColour(Roles::Color::faintFill), 0.3 * p.mm));
        const qreal rule = baseline + metrics.descent() + 1.5 * p.mm;
        painter.drawLine(QPointF(c.left(), rule), QPointF(c.right(), rule));
        painter.setPen(ReportContent::paperColour(Roles::Color::secondary));
    }
    const QString number = SessionReport::pageNumberText(page + 1, count);
    const qreal baseline = c.bottom() + (bottomMargin - footerLine) * p.mm;
    painter.drawText(
        QPointF(c.center().x() - metrics.horizontalAdvance(number) / 2, baseline), number);
    painter.restore();
}

} // namespace

SessionReport::SessionReport(
    VivaSession session, std::optional<VivaSession> previous, QString folder)
    : m_session(std::move(session))
    , m_previous(std::move(previous))
    , m_folder(std::move(folder))
{ }

int SessionReport::print(QPagedPaintDevice *device) const
{
    QPageLayout sheet = device->pageLayout();
    sheet.setMode(QPageLayout::FullPageMode);
    device->setPageLayout(sheet);
    const Pages p = pagesOf(device);

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(device);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(ReportContent::font(10));
    QTextOption wrapping = doc.defaultTextOption();
    // A word longer than the line (a link, a path) breaks rather than running off the page.
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(wrapping);
    doc.setPageSize(p.content.size());
    const ReportContent content(&doc, m_session, m_previous, m_folder);
    keepTogether(doc, content.keeps());
    // An edit only moves what follows it down: a few rounds settle every page.
    for (int round = 0; round < 6 && settlePages(doc) > 0; ++round) { }

    QPainter painter;
    if (!painter.begin(device))
        return 0;
    const int count = doc.pageCount();
    const QPageRanges ranges = device->pageRanges();
    int painted = 0;
    for (int page = 0; page < count; ++page) {
        if (!ranges.isEmpty() && !ranges.contains(page + 1))
            continue;
        if (painted > 0 && !device->newPage())
            return 0;
        ++painted;
        paintMargins(painter, p, m_session, page, count);
        const QRectF window(0, page * p.content.height(), p.content.width(), p.content.height());
        painter.save();
        painter.translate(p.content.topLeft() - window.topLeft());
        painter.setClipRect(window);
        QAbstractTextDocumentLayout::PaintContext context;
        // A pixel inside the page: the layout draws whatever touches the clip, and the line
        // that starts the next page touches this one's foot. Drawn here under the clip, it
        // would be invisible but found by a search or a copy.
        context.clip = window.adjusted(0, 1, 0, -1);
        context.palette.setColor(QPalette::Text, ReportContent::paperColour(Roles::Color::primary));
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return painter.end() ? painted : 0;
}

QByteArray SessionReport::pdf(const QPageLayout &layout, const QPageRanges &ranges) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(m_session.title);
        writer.setCreator(QStringLiteral("Kestova"));
        writer.setPageLayout(layout);
        writer.setPageRanges(ranges);
        if (print(&writer) == 0)
            return {};
    }
    return buffer.data();
}

QByteArray SessionReport::pdf(const QPageSize &size) const
{
    return pdf(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
}

QPageSize SessionReport::pageSizeFor(const QLocale &locale)
{
    // Where the C library's paper settings for the country's locales are Letter.
    static const QList<QLocale::Territory> letter {
        QLocale::UnitedStates,
        QLocale::Canada,
        QLocale::Mexico,
        QLocale::PuertoRico,
        QLocale::Philippines,
        QLocale::Bolivia,
        QLocale::Chile,
        QLocale::Colombia,
        QLocale::CostaRica,
        QLocale::ElSalvador,
        QLocale::Guatemala,
        QLocale::Nicaragua,
        QLocale::Panama,
        QLocale::Venezuela,
    };
    const bool usual = locale.measurementSystem() == QLocale::ImperialUSSystem
        || letter.contains(locale.territory());
    return QPageSize(usual ? QPageSize::Letter : QPageSize::A4);
}

QString SessionReport::suggestedFileName(const VivaSession &session)
{
    return FileNames::safeName(session.title, tr("Kestova report")) + QStringLiteral(".pdf");
}

QString SessionReport::pageNumberText(int page, int count)
{
    return tr("Page %1 of %2").arg(page).arg(count);
}
