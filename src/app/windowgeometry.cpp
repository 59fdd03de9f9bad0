/*
 * Computes window rectangles from a screen's available area and the frame's margins, and keeps the
 * window and splitter state in the settings. Rectangles passed in and out are client areas,
 * without the frame; room is the size limit shared by the other calculations. restore turns to
 * firstGeometry when no saved geometry can be used.
 */
#include "windowgeometry.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QSplitter>

#include <algorithm>

namespace WindowGeometry {

QSize room(const QRect &available, const QMargins &frame)
{
    // 1366x768 less a 40 pixel title bar leaves 1366x728. The result is at least 1x1, even when
    // the frame is larger than the area.
    return available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

QSize minimumFor(const QRect &available, const QMargins &frame)
{
    return preferredMinimum.boundedTo(room(available, frame));
}

QRect firstGeometry(const QRect &available, const QMargins &frame)
{
    const QSize size = preferredSize.boundedTo(room(available, frame));
    QRect placed(QPoint(), size);
    // Centres window and frame together: a top margin of 40 puts the client's centre 20 lower.
    placed.moveCenter(available.marginsRemoved(frame).center());
    return placed;
}

QRect fitted(const QRect &client, const QMargins &frame, const QRect &available)
{
    if (available.contains(client.marginsAdded(frame)))
        return client;
    QRect outer = QRect(client.topLeft(), client.size().boundedTo(room(available, frame)))
                      .marginsAdded(frame);
    // QRect's right() is left + width - 1, hence the + 1: an outer width of 1100 on an area from 0
    // to 1919 may start at 820 at most.
    outer.moveLeft(
        std::clamp(outer.left(), available.left(), available.right() + 1 - outer.width()));
    outer.moveTop(
        std::clamp(outer.top(), available.top(), available.bottom() + 1 - outer.height()));
    return outer.marginsRemoved(frame);
}

void restore(QMainWindow *window, QSplitter *splitter, const QSettings &settings)
{
    const QByteArray geometry = settings.value(QLatin1String(geometryKey)).toByteArray();
    // Qt moves a remembered window back onto a screen that still exists and shrinks it to fit.
    if (geometry.isEmpty() || !window->restoreGeometry(geometry)) {
        const QScreen *screen = window->screen() ? window->screen() : qApp->primaryScreen();
        if (screen)
            window->setGeometry(firstGeometry(screen->availableGeometry()));
    }
    const QByteArray sizes = settings.value(QLatin1String(splitterKey)).toByteArray();
    if (!sizes.isEmpty())
        splitter->restoreState(sizes);
}

void save(const QMainWindow *window, const QSplitter *splitter, QSettings &settings)
{
    settings.setValue(QLatin1String(geometryKey), window->saveGeometry());
    settings.setValue(QLatin1String(splitterKey), splitter->saveState());
}

} // namespace WindowGeometry
