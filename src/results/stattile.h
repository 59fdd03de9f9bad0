#pragma once

#include "card.h"
#include "progressdata.h"

// One summary tile: a dimmed title, the value large in its colour, a dimmed line under it.
class StatTile : public Card
{
    Q_OBJECT

public:
    explicit StatTile(const Progress::StatTile &tile, QWidget *parent = nullptr);
};
