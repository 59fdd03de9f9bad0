#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons by freedesktop theme name, then a second name, then one of our own SVGs; cached.
namespace Icons {

QIcon get(const QString &themeName, const QString &fallbackName = {}, const QString &resource = {});

// The icon drawn in one colour at a size: a symbol that takes the colour of its text.
QPixmap tinted(const QIcon &icon, const QColor &color, int size);

} // namespace Icons
