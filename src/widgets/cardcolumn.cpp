#include "cardcolumn.h"

#include "focusring.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

CardColumn::CardColumn(int maxWidth, const QString &name, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name + QStringLiteral(".page"));
    auto *centring = new QHBoxLayout(this);
    centring->setContentsMargins(20, 20, 20, 20);
    auto *column = new QWidget;
    column->setObjectName(name + QStringLiteral(".column"));
    column->setMaximumWidth(maxWidth);
    m_blocks = new QVBoxLayout(column);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(18);
    // The column grows to its maximum; the width beyond it is shared by the two sides.
    centring->addStretch(0);
    // With a maximum of 700 and a page 900 wide, 860 remain inside the margins and each side gets
    // 80.
    centring->addWidget(column, 1);
    centring->addStretch(0);
}

QScrollArea *CardColumn::scrollArea(const QString &objectName)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Read with the arrow keys once it has the focus, which shows.
    FocusRing::attach(scroll);
    return scroll;
}
