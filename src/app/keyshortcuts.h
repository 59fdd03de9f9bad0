#pragma once

#include <functional>

class QWidget;

namespace KeyShortcuts {

// Ctrl+Enter (Return or the keypad's Enter) anywhere in owner's window runs action, while owner
// is shown and enabled.
void onCtrlEnter(QWidget *owner, std::function<void()> action);

} // namespace KeyShortcuts
