#pragma once

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>

class QScreen;

// One monitor of the X server, as the screen recorder offers it; in a Wayland session the one
// entry standing for what the student picks in the portal's chooser.
struct ScreenDisplay
{
    quint32 displayID = 0; // stable for a monitor name
    QString name; // the monitor's name ("HDMI-1"); may be empty
    int width = 0; // pixels
    int height = 0;
    QRect geometry; // Qt's global (device-independent) coordinates
    qreal devicePixelRatio = 1;
    bool chosenAtStart = false; // the portal's chooser: no size, no geometry

    bool operator==(const ScreenDisplay &) const = default;

    // The monitor's rectangle in X root-window pixels.
    QRect pixelRect() const;

    // The name, " — ", then width "×" height; "Display <id>" stands for a missing name. The
    // chooser's entry is its name alone.
    QString label() const;

    static constexpr quint32 chosenAtStartID = 0xffffffffu;
    // "Chosen when the viva starts".
    static ScreenDisplay chooserEntry();

    static quint32 idForName(const QString &name);
    static ScreenDisplay fromScreen(const QScreen *screen);

    // The selection after a refresh: selected when a display has it, else the first display's
    // id, else mainID.
    static quint32 settledSelection(
        const QList<ScreenDisplay> &displays, quint32 selected, quint32 mainID);

    // Rectangles in global coordinates mapped to pixels of this display's picture (origin at its
    // top-left), grown to whole pixels and clipped to the picture; those outside are dropped.
    QList<QRect> pixelRects(const QList<QRect> &global) const;
};

Q_DECLARE_METATYPE(ScreenDisplay)
