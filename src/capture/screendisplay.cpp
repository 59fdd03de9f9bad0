/*
 * Describes a monitor in two coordinate systems: Qt's global geometry and the device pixels that
 * capture works in. fromScreen() computes the pixel size and a name-derived id, which
 * settledSelection() later looks for in a fresh list, and pixelRects() maps global rectangles into
 * the picture. chooserEntry() builds a stand-alone entry without a size.
 */
#include "screendisplay.h"

#include <QScreen>

#include <cmath>

QRect ScreenDisplay::pixelRect() const
{
    // Qt keeps a screen's top-left in device pixels and scales only its size.
    return QRect(geometry.topLeft(), QSize(width, height));
}

QString ScreenDisplay::label() const
{
    // The chooser's entry has no size, so the format below would end in 0×0.
    if (chosenAtStart)
        return name;
    const QString shown = name.isEmpty() ? QStringLiteral("Display %1").arg(displayID) : name;
    return QStringLiteral("%1 \u2014 %2\u00d7%3").arg(shown).arg(width).arg(height);
}

ScreenDisplay ScreenDisplay::chooserEntry()
{
    ScreenDisplay d;
    d.displayID = chosenAtStartID;
    d.name = QStringLiteral("Chosen when the viva starts");
    d.chosenAtStart = true;
    return d;
}

quint32 ScreenDisplay::idForName(const QString &name)
{
    // FNV-1a over the UTF-8 name.
    quint32 hash = 2166136261u;
    for (const char c : name.toUtf8()) {
        // The cast keeps a signed char above 127 from setting the upper bits of the hash.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    // Never 0, which stands for "no display", nor the chooser's id.
    return hash && hash != chosenAtStartID ? hash : 1;
}

ScreenDisplay ScreenDisplay::fromScreen(const QScreen *screen)
{
    ScreenDisplay d;
    d.name = screen->name();
    d.displayID = idForName(d.name);
    d.geometry = screen->geometry();
    d.devicePixelRatio = screen->devicePixelRatio();
    d.width = int(std::lround(d.geometry.width() * d.devicePixelRatio));
    d.height = int(std::lround(d.geometry.height() * d.devicePixelRatio));
    return d;
}

quint32 ScreenDisplay::settledSelection(
    const QList<ScreenDisplay> &displays, quint32 selected, quint32 mainID)
{
    for (const ScreenDisplay &d : displays) {
        if (d.displayID == selected)
            return selected;
    }
    return displays.isEmpty() ? mainID : displays.first().displayID;
}

QList<QRect> ScreenDisplay::pixelRects(const QList<QRect> &global) const
{
    const QRect picture(0, 0, width, height);
    const qreal r = devicePixelRatio;
    QList<QRect> out;
    for (const QRect &g : global) {
        if (g.isEmpty())
            continue;
        // At ratio 1.5 and screen x 100, a window at x 110, 5 wide, scales to 15 to 22.5; the
        // aligned rectangle covers 15 to 23, so the half-covered column is included.
        const QRectF scaled(
            (g.x() - geometry.x()) * r, (g.y() - geometry.y()) * r, g.width() * r, g.height() * r);
        const QRect clipped = scaled.toAlignedRect().intersected(picture);
        if (!clipped.isEmpty())
            out.append(clipped);
    }
    return out;
}
