/*
 * Resolves a colour role to a concrete colour for a palette. The text, background and accent roles
 * are derived from the palette's own colours, while the named hues come from a light and dark
 * table. The lightness of the palette's base colour decides between the two variants.
 */
#include "palette.h"

#include <QApplication>

namespace Roles {

namespace {

struct Pair
{
    QRgb light;
    QRgb dark;
};

Pair pairFor(Color role)
{
    switch (role) {
    case Color::green:
        return { 0x28a745, 0x32d74b };
    case Color::teal:
        return { 0x1f9e9a, 0x40c8e0 };
    case Color::blue:
        return { 0x1a73e8, 0x4fa3ff };
    case Color::orange:
        return { 0xe67700, 0xff9f0a };
    case Color::yellow:
        return { 0xf5c400, 0xffd60a };
    case Color::red:
        return { 0xd62d20, 0xff453a };
    case Color::purple:
        return { 0x8e44ad, 0xbf5af2 };
    // Not reached through color(), which resolves the remaining roles itself before it turns to
    // this table.
    default:
        return { 0, 0 };
    }
}

} // namespace

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

QColor withAlpha(const QColor &color, qreal alpha)
{
    QColor c = color;
    c.setAlphaF(float(alpha));
    return c;
}

QColor color(Color role, const QPalette &given)
{
    // A palette with no explicitly set entries, such as the default argument, has a zero resolve
    // mask and gives way to the application's.
    const QPalette palette = given.resolveMask() ? given : QApplication::palette();
    const bool dark = isDark(palette);
    const QColor text = palette.color(QPalette::WindowText);
    switch (role) {
    case Color::primary:
        return text;
    case Color::secondary:
        return withAlpha(text, 0.62);
    case Color::tertiary:
        return withAlpha(text, 0.4);
    case Color::cardBackground: {
        const QColor window = palette.color(QPalette::Window);
        return dark ? window.lighter(125) : window.darker(106);
    }
    case Color::faintFill:
        return withAlpha(text, dark ? 0.16 : 0.09);
    case Color::accent:
        return palette.color(QPalette::Highlight);
    case Color::windowBackground:
        return palette.color(QPalette::Window);
    default: {
        const Pair p = pairFor(role);
        // fromRgb ignores the alpha byte and makes the colour opaque, so the table can leave it
        // out.
        return QColor::fromRgb(dark ? p.dark : p.light);
    }
    }
}

} // namespace Roles
