#pragma once

#include "capsulelabel.h"

// A signed change with one decimal and a suffix, behind an arrow: up and green above +0.5,
// down and red below -0.5, flat and dimmed otherwise (tested on the unrounded change).
class DeltaLabel : public CapsuleLabel
{
    Q_OBJECT

public:
    enum class Direction { up, down, flat };

    DeltaLabel(double delta, const QString &suffix = {}, QWidget *parent = nullptr);

    double delta() const { return m_delta; }
    Direction direction() const { return directionOf(m_delta); }
    Roles::Color role() const { return roleOf(m_delta); }
    // The number and suffix without the arrow: "+2.0 vs previous".
    QString valueText() const { return m_value; }

    static Direction directionOf(double delta);
    static Roles::Color roleOf(double delta);
    static QString arrow(Direction direction);
    // What the label shows: the arrow, then the value and suffix ("↗ +2.0 vs previous").
    static QString textFor(double delta, const QString &suffix = {});
    // The label at the left of a fixed-width cell, so changes line up from row to row.
    static QWidget *inColumn(DeltaLabel *label, int width);

private:
    double m_delta;
    QString m_value;
};
