/*
 * Draws a score bar as an inline object of a text document. The format of one character carries
 * the filled share and both colours as custom properties, and the handler registered with the
 * document's layout reads them back to paint, so it keeps no state and one handler serves all the
 * bars.
 */
#include "reportbar.h"

#include "scorebar.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>

namespace {

enum Property {
    fraction = QTextFormat::UserProperty + 1,
    fillColour,
    backgroundColour,
};

constexpr qreal widthPoints = 60;
constexpr qreal heightPoints = 5;

// Without a paint device the layout counts as 96 dpi: a height of 5 points then becomes 5 * 96 /
// 72, about 6.7 pixels.
qreal pixelsPerPoint(QTextDocument *document)
{
    const QPaintDevice *device = document->documentLayout()->paintDevice();
    return device ? device->logicalDpiY() / 72.0 : 96.0 / 72.0;
}

} // namespace

ReportBar::ReportBar(QObject *parent)
    : QObject(parent)
{ }

void ReportBar::install(QTextDocument *document)
{
    document->documentLayout()->registerHandler(objectType, new ReportBar(document));
}

QTextCharFormat ReportBar::format(
    double value, double maximum, const QColor &fill, const QColor &background)
{
    QTextCharFormat f;
    f.setObjectType(objectType);
    f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    f.setProperty(fraction, ScoreBar::fractionOf(value, maximum));
    f.setProperty(fillColour, fill);
    f.setProperty(backgroundColour, background);
    return f;
}

QSizeF ReportBar::intrinsicSize(QTextDocument *document, int, const QTextFormat &)
{
    const qreal scale = pixelsPerPoint(document);
    return { widthPoints * scale, heightPoints * scale };
}

void ReportBar::drawObject(
    QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format)
{
    ScoreBar::paint(*painter, rect, format.doubleProperty(fraction),
        format.colorProperty(fillColour), format.colorProperty(backgroundColour));
}
