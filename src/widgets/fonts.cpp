/*
 * Derives each text style from the application font at the time of the call, so a font fetched
 * earlier does not follow a later change. The role functions differ in the factor and weight they
 * pass on.
 */
#include "fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace Fonts {

namespace {

QFont scaled(qreal factor, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // pointSizeF() is -1 for a font sized in pixels, hence the 10 point base; with it caption()
    // gives 8.5 and largeTitle() 20.
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    f.setPointSizeF(base * factor);
    f.setWeight(weight);
    return f;
}

} // namespace

QFont body()
{
    return QApplication::font();
}

QFont callout()
{
    return scaled(0.93, QFont::Normal);
}

QFont caption()
{
    return scaled(0.85, QFont::Normal);
}

QFont caption2()
{
    return scaled(0.77, QFont::Normal);
}

QFont headline()
{
    return scaled(1.0, QFont::DemiBold);
}

QFont title3()
{
    return scaled(1.15, QFont::Normal);
}

QFont title2()
{
    return scaled(1.3, QFont::Normal);
}

QFont title()
{
    return scaled(1.45, QFont::Bold);
}

QFont largeTitle()
{
    return scaled(2.0, QFont::Bold);
}

QFont sized(qreal points, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QFont monoDigits(const QFont &font)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : 10.0);
    // Size and weight carry over; family and italics do not.
    f.setWeight(font.weight());
    return f;
}

} // namespace Fonts
