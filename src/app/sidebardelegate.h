#pragma once

#include <QStyledItemDelegate>

#include <memory>

class SessionRow;

// Draws the sidebar: section headers in small dimmed capitals, the practice entries as icon and
// label, and each stored session as its SessionRow (one row widget, drawn for every visible
// session, so a long list costs no widgets).
class SidebarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SidebarDelegate(QObject *parent = nullptr);
    ~SidebarDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    SessionRow &row() const;

    mutable std::unique_ptr<SessionRow> m_row;
};
