#pragma once

#include <functional>

class QWidget;

// Work that must not hold up a picture: run once, on the event loop, just after the widget (or
// anything inside it) has next been painted. Nothing runs if the widget goes first.
namespace AfterPaint {

void run(QWidget *widget, std::function<void()> work);

} // namespace AfterPaint
