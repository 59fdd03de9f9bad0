#pragma once

#include "palette.h"

#include <QIcon>
#include <QWidget>

// A symbol drawn in one colour by role, at a given size: the shape of the icon, filled with the
// colour, so it reads like text of that colour and follows palette changes.
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    SymbolLabel(const QIcon &icon, int extent, Roles::Color role, QWidget *parent = nullptr);

    Roles::Color role() const { return m_role; }
    // The symbol as painted: its shape in the role's colour.
    QPixmap pixmap() const;

    QSize sizeHint() const override { return { m_extent, m_extent }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
    int m_extent;
    Roles::Color m_role;
};
