#pragma once

#include <QByteArray>
#include <QMargins>
#include <QRect>
#include <QSize>

class QMainWindow;
class QSettings;
class QSplitter;

// The main window's size on screens of every size: a minimum that fits the screen's available
// area with the title bar (a 1366x768 laptop with a panel, a 1920x1080 screen at 2x), a first
// size within it, and the size, position and splitter remembered between runs.
namespace WindowGeometry {

// What the window needs at least when the screen has room; below it the pages scroll.
inline constexpr QSize preferredMinimum { 760, 460 };
// The first size, on a screen large enough.
inline constexpr QSize preferredSize { 1100, 720 };
// Room left for the title bar and borders before the window manager reports them.
inline constexpr QMargins assumedFrame { 0, 40, 0, 0 };

// The client area that fits in `available` with the window's frame around it.
QSize room(const QRect &available, const QMargins &frame = assumedFrame);
// The smaller of the preferred minimum and the room.
QSize minimumFor(const QRect &available, const QMargins &frame = assumedFrame);
// The preferred size within the room, centred on the available area.
QRect firstGeometry(const QRect &available, const QMargins &frame = assumedFrame);
// The client geometry moved, and shrunk when it must, so that with its frame it lies in
// `available`; unchanged when it does already.
QRect fitted(const QRect &client, const QMargins &frame, const QRect &available);

// The settings keys, in the application's user settings.
inline constexpr char geometryKey[] = "window/geometry";
inline constexpr char splitterKey[] = "window/splitter";

// Puts the window where the last run left it, or at its first size; fits it to its screen.
void restore(QMainWindow *window, QSplitter *splitter, const QSettings &settings);
void save(const QMainWindow *window, const QSplitter *splitter, QSettings &settings);

} // namespace WindowGeometry
