#pragma once

#include <QList>
#include <QRect>

// The frames of the application's visible top-level windows (the floating panel included), in
// global coordinates: what the screen recording blacks out, since X11 cannot leave them out.
QList<QRect> visibleOwnWindows();
