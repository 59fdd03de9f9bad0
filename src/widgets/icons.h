#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons by freedesktop theme name, then a second name, then one of our own SVGs; cached.
namespace Icons {

QIcon get(const QString &themeName, const QString &fallbackName = {}, const QString &resource = {});
// The icon's shape at a size, painted in one colour (a symbol "in orange", "in red").
QPixmap tinted(const QIcon &icon, const QColor &colour, int size, qreal devicePixelRatio = 1);

} // namespace Icons
