#pragma once

#include <QColor>
#include <QPalette>

// Colours by role, one place for every screen. Each role has a light and a dark value; the dark
// one is used when the palette's base colour is dark.
namespace Roles {

enum class Color {
    primary, // default text
    secondary, // dimmed text
    tertiary, // faintest text
    green,
    teal,
    blue,
    orange,
    yellow,
    red,
    purple,
    cardBackground, // the secondary background level of cards
    faintFill, // the quaternary fill of chips and small capsules
    accent,
    windowBackground, // the standard background, for cards that sit on other cards
};

QColor color(Color role, const QPalette &palette = {});
bool isDark(const QPalette &palette);
// A colour with its alpha replaced, for the faint washes behind tinted cards.
QColor withAlpha(const QColor &color, qreal alpha);

} // namespace Roles
