#pragma once

#include <QObject>

#include <functional>

// The desktop's theme as the screens follow it.
namespace Theme {

// Runs `apply` now and again after every change of the application's palette (a dark theme
// chosen while Kestova runs), for as long as `context` lives: for colours a widget keeps rather
// than reads from its palette when it paints (style sheets, washes computed once).
void follow(QObject *context, std::function<void()> apply);

} // namespace Theme
