/*
 * Collects the frames of the application's top-level widgets, title bars and borders included.
 */
#include "ownwindows.h"

#include <QApplication>
#include <QWidget>

QList<QRect> visibleOwnWindows()
{
    QList<QRect> frames;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        // Qt still counts a minimised window as visible, hence the second test.
        if (widget->isVisible() && !widget->isMinimized())
            frames.append(widget->frameGeometry());
    }
    return frames;
}
