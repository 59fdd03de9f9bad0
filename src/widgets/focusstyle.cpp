/*
 * Wraps the application's style in a proxy that lets the base style draw first and then strokes a
 * ring over focused buttons, tabs, tool buttons and item views. Both drawing overrides share one
 * focus test and one ring painter.
 */
#include "focusstyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

void FocusStyle::install()
{
    QStyle *current = QApplication::style();
    // The cast makes a second call do nothing instead of stacking proxies and drawing the ring
    // twice. A fresh instance is wrapped because setStyle() deletes the style it replaces.
    if (qobject_cast<FocusStyle *>(current) || !needed(current->name()))
        return;
    // The proxy takes over the style it wraps.
    QApplication::setStyle(new FocusStyle(QStyleFactory::create(current->name())));
}

bool FocusStyle::needed(const QString &styleName)
{
    const QString name = styleName.toLower();
    return name == QLatin1String("fusion") || name == QLatin1String("windows");
}

bool FocusStyle::keyboardFocus(const QStyleOption *option)
{
    // Both flags are required: focus gained by a mouse click alone gives no ring, since
    // State_KeyboardFocusChange tells that the focus last moved by keyboard.
    return (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
}

void FocusStyle::drawRing(QPainter *painter, const QRect &rect, const QPalette &palette)
{
    // The painter belongs to the caller, so its pen, brush and hints must come back unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 3, 3);
    painter->restore();
}

void FocusStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!keyboardFocus(option))
        return;
    switch (element) {
    case CE_PushButton:
    case CE_TabBarTab:
        drawRing(painter, option->rect, option->palette);
        break;
    case CE_ShapedFrame:
        // An item view without a current item shows nothing else of its focus.
        if (qobject_cast<const QAbstractItemView *>(widget))
            drawRing(painter, option->rect, option->palette);
        break;
    default:
        break;
    }
}

void FocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
    QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton && keyboardFocus(option))
        drawRing(painter, option->rect, option->palette);
}
