#pragma once

#include "sidebaritem.h"

#include <QListView>

#include <optional>

class QLabel;
class SessionStore;
class SidebarModel;

// The sidebar list. It reports the student's choices; the main window decides the selection
// and sets it back with setCurrentItem().
class Sidebar : public QListView
{
    Q_OBJECT

public:
    explicit Sidebar(SessionStore *store, QWidget *parent = nullptr);

    SidebarModel *sidebarModel() const { return m_model; }
    // Shows the item as selected; a session no longer listed leaves no row selected.
    void setCurrentItem(const SidebarItem &item);
    std::optional<SidebarItem> currentItem() const;

    // Under "Sessions (0)": what will be listed there.
    static QString emptyText();

Q_SIGNALS:
    void itemChosen(const SidebarItem &item);
    void sessionMenuRequested(const QUuid &id, const QPoint &globalPos);

protected:
    // Shift+F10 opens the current session's menu, as the Menu key and a right click do.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;

private:
    void placeEmptyNote();

    SidebarModel *m_model;
    QLabel *m_empty;
    SidebarItem m_shown;
    bool m_updating = false;
};
