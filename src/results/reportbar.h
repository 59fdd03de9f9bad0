#pragma once

#include <QObject>
#include <QTextCharFormat>
#include <QTextObjectInterface>

class QTextDocument;

// A score bar inside a report's text: the kit's bar painted as shapes, so it stays sharp in a
// PDF and on paper. Its size is in points; the document's paint device turns it into pixels.
class ReportBar : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int objectType = QTextFormat::UserObject + 1;

    // Makes the document draw bars; the handler belongs to the document.
    static void install(QTextDocument *document);
    // The format of one bar filled to value/maximum in `fill` over a `background` track; insert
    // it with QChar::ObjectReplacementCharacter.
    static QTextCharFormat format(
        double value, double maximum, const QColor &fill, const QColor &background);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
        const QTextFormat &format) override;

private:
    explicit ReportBar(QObject *parent);
};
