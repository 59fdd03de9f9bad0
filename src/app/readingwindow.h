#pragma once

#include <QDialog>

// The frame of the main menu's windows for reading (Help, About Kestova, Keyboard Shortcuts):
// the content in a scroll area that the arrow keys scroll once it has the focus, a Close
// button, and Esc or Ctrl+W to close.
class ReadingWindow : public QDialog
{
    Q_OBJECT

protected:
    // `name` names the window; its scroll area is "<name>.page".
    ReadingWindow(const QString &name, const QString &title, QWidget *parent);
    // Puts `content` in the window; a screen reader calls the scroll area `readAs`.
    void setContent(QWidget *content, const QString &readAs, const QSize &size);
};
