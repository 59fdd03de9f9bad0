#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

namespace KeyShortcuts {

// Ctrl+Enter (Return or the keypad's Enter) anywhere in owner's window runs action, while owner
// is shown and enabled.
void onCtrlEnter(QWidget *owner, std::function<void()> action);
// Ctrl+Enter presses the button, once per press, only while it is enabled.
void clickOnCtrlEnter(QWidget *owner, QAbstractButton *button);

} // namespace KeyShortcuts
