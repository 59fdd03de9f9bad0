#pragma once

#include <QProxyStyle>

// Fusion, the style Qt picks on desktops without a Qt theme, draws a focused push button like
// the default button and draws no focus at all on flat and raised-on-hover tool buttons, on a
// focused tab or around an empty list. Over such a style this one adds a ring in the highlight
// colour to whatever has the keyboard's focus; styles that show focus well are left alone.
class FocusStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over the application's style, when that style needs it (after QApplication exists).
    static void install();
    // Whether the named style (QStyle::name()) leaves keyboard focus unseen somewhere.
    static bool needed(const QString &styleName);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
        QPainter *painter, const QWidget *widget = nullptr) const override;

private:
    using QProxyStyle::QProxyStyle;
    static bool keyboardFocus(const QStyleOption *option);
    static void drawRing(QPainter *painter, const QRect &rect, const QPalette &palette);
};
