#pragma once

#include <QKeySequence>
#include <QList>

class QWidget;

// The keys that close a secondary window (Settings, Help, About, Keyboard Shortcuts): Ctrl+W,
// Esc and the desktop's own Close key.
namespace WindowKeys {

QList<QKeySequence> closeKeys();
// Closes `window` when one of the close keys is pressed anywhere in it.
void closeOnKeys(QWidget *window);

} // namespace WindowKeys
