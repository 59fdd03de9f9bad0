#include "bandcolor.h"

Roles::Color bandRole(double mark)
{
    // Every comparison fails for NaN, which therefore falls through to red.
    if (mark >= 70)
        return Roles::Color::green;
    if (mark >= 60)
        return Roles::Color::teal;
    if (mark >= 50)
        return Roles::Color::blue;
    if (mark >= 40)
        return Roles::Color::orange;
    return Roles::Color::red;
}

QColor bandColor(double mark, const QPalette &palette)
{
    return Roles::color(bandRole(mark), palette);
}
