#pragma once

#include "readingwindow.h"

// "Keyboard Shortcuts": every shortcut of the program, by group, as ShortcutList holds them.
class ShortcutsWindow : public ReadingWindow
{
    Q_OBJECT

public:
    explicit ShortcutsWindow(QWidget *parent = nullptr);

    // "Ctrl+Q" or "Ctrl+Enter, Ctrl+Shift+?": each distinct key text once, in order.
    static QString keysText(const QList<QKeySequence> &keys);
};
