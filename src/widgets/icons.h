#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

// Icons by freedesktop theme name, then a second name, then one of our own SVGs; cached.
namespace Icons {

QIcon get(const QString &themeName, const QString &fallbackName = {}, const QString &resource = {});
// The same icon as a symbol: its shape painted in the theme's text colour at the moment it is
// drawn (the highlighted text's when selected, the disabled text's when disabled), so it reads
// on light and dark themes alike and follows a theme changed while Kestova runs.
QIcon symbol(
    const QString &themeName, const QString &fallbackName = {}, const QString &resource = {});
// Any icon as such a symbol; `role` gives its colour while neither selected nor disabled (the
// highlighted text's on a button filled with the highlight).
QIcon symbol(const QIcon &shape, QPalette::ColorRole role = QPalette::WindowText);
// The icon's shape at a size, painted in one colour (a symbol "in orange", "in red").
QPixmap tinted(const QIcon &icon, const QColor &colour, int size, qreal devicePixelRatio = 1);

} // namespace Icons
