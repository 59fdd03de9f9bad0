#include "elidedlabel.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full && !this->text().isNull())
        return;
    m_full = text;
    refit();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().height() };
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up from the exact advance: at a width rounded down the text would be elided.
    QString flat = m_full;
    flat.replace(u'\n', u' ');
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(flat))) + 1;
    return { width, fontMetrics().height() };
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void ElidedLabel::refit()
{
    // Line breaks would make a second line; the label is one line by design.
    QString flat = m_full;
    flat.replace(u'\n', u' ');
    const QString shown = fontMetrics().elidedText(flat, Qt::ElideRight, qMax(0, width()));
    QLabel::setText(shown);
    setToolTip(shown == flat ? QString() : m_full);
}
