/*
 * Builds nested widgets, scroll area, page and column, inside the owner and hands back the
 * innermost layout for the caller to fill. The owner must not have a layout yet, since this
 * installs its own.
 */
#include "scrollcolumn.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout *installScrollColumn(
    QWidget *owner, const QString &prefix, int maxWidth, int padding, int spacing)
{
    auto *outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(prefix + QStringLiteral(".scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setObjectName(prefix + QStringLiteral(".page"));
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(padding, padding, padding, padding);
    auto *column = new QWidget;
    column->setObjectName(prefix + QStringLiteral(".column"));
    column->setMaximumWidth(maxWidth);
    auto *items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(spacing);
    // The column takes the width first, up to maxWidth, and the two stretches share the rest: with
    // 960 available and a maximum of 700, each side gets about 130.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    scroll->setWidget(page);
    return items;
}
