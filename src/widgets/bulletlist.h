#pragma once

#include "palette.h"

#include <QStringList>
#include <QWidget>

// Texts one below the other, each behind a small dot of one colour; a single dimmed "—" when
// there are none. The texts can be selected and copied.
class BulletList : public QWidget
{
    Q_OBJECT

public:
    BulletList(const QStringList &items, Roles::Color dotColor, QWidget *parent = nullptr);

    QStringList items() const { return m_items; }
    Roles::Color dotColor() const { return m_dotColor; }
    static QString emptyText(); // what stands for no items

private:
    QStringList m_items;
    Roles::Color m_dotColor;
};
