#include "lineslabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

LinesLabel::LinesLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void LinesLabel::setFullText(const QString &text)
{
    m_full = text;
    refit();
    updateGeometry();
}

int LinesLabel::textWidth(int width) const
{
    const QMargins m = contentsMargins();
    return qMax(1, width - m.left() - m.right() - 2 * margin());
}

void LinesLabel::refit()
{
    QLabel::setText(fit(m_full, font(), textWidth(width()), m_maxLines));
}

namespace {

// The text broken into lines at a width, at most maxLines of them; `consumed` is how much of
// the text they hold.
QStringList wrapped(const QString &flat, const QFont &font, int width, int maxLines, int &consumed)
{
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    consumed = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines << flat.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return lines;
}

QString flattened(const QString &text)
{
    QString flat = text;
    flat.replace(u'\n', QChar::LineSeparator);
    return flat;
}

} // namespace

QString LinesLabel::fit(const QString &text, const QFont &font, int width, int maxLines)
{
    const QString flat = flattened(text);
    int consumed = 0;
    QStringList lines = wrapped(flat, font, width, maxLines, consumed);
    if (consumed >= flat.size())
        return text;
    // Cut: the last shown line carries the rest of the text and is elided to the width.
    const QFontMetrics fm(font);
    const int lastStart = consumed - int(lines.last().size());
    lines.last() = fm.elidedText(flat.mid(lastStart), Qt::ElideRight, width);
    for (QString &l : lines) {
        l.replace(QChar::LineSeparator, u' ');
        while (l.endsWith(u' '))
            l.chop(1);
    }
    return lines.join(u'\n');
}

int LinesLabel::heightForWidth(int width) const
{
    // Measured as the label lays the lines out: each line takes its fractional line spacing
    // rounded up, more than the rounded spacing times the lines once there are several.
    const int w = textWidth(width);
    const QString shown = fit(m_full, font(), w, m_maxLines);
    const QRect box = fontMetrics().boundingRect(QRect(0, 0, w, QWIDGETSIZE_MAX / 2),
        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
        shown.isEmpty() ? QStringLiteral(" ") : shown);
    return box.height() + contentsMargins().top() + contentsMargins().bottom() + 2 * margin();
}

QSize LinesLabel::sizeHint() const
{
    const int w = qMax(100, width());
    return { w, heightForWidth(w) };
}

QSize LinesLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().lineSpacing() };
}

void LinesLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refit();
}

void LinesLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refit();
        updateGeometry();
    }
}
