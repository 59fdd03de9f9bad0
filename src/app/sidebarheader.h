#pragma once

#include <QWidget>

class QMenu;
class QToolButton;

// The row above the sidebar list: the program's name and the main menu's button (a symbol in
// the palette's text colour, as GNOME applications have it).
class SidebarHeader : public QWidget
{
    Q_OBJECT

public:
    SidebarHeader(QMenu *menu, QWidget *parent = nullptr);

    QToolButton *menuButton() const { return m_button; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void tint();

    QToolButton *m_button;
};
