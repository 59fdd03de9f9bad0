/*
 * Fills a card with three stacked labels taken from one tile record; the rounded background comes
 * from Card. The labels are set only in the constructor, so new figures need a new tile.
 */
#include "stattile.h"

#include "fonts.h"
#include "textlabel.h"

#include <QVBoxLayout>

StatTile::StatTile(const Progress::StatTile &tile, QWidget *parent)
    : Card(parent)
{
    setRadius(12);
    // Tiles side by side share the width, while Maximum keeps a tile from growing taller than its
    // three lines need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(2);
    auto *title = new TextLabel(tile.title, Fonts::caption());
    title->setObjectName(QStringLiteral("tile.title"));
    title->setRole(Roles::Color::secondary);
    auto *value = new TextLabel(tile.value, Fonts::monoDigits(Fonts::sized(30, QFont::Bold)));
    value->setObjectName(QStringLiteral("tile.value"));
    value->setRole(tile.color);
    auto *sub = new TextLabel(tile.sub, Fonts::caption());
    sub->setObjectName(QStringLiteral("tile.sub"));
    sub->setRole(Roles::Color::secondary);
    stack->addWidget(title);
    stack->addWidget(value);
    stack->addWidget(sub);
}
