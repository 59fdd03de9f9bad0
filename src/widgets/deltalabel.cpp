/*
 * Shows a change as an arrow, a signed number and a colour. Arrow and colour both follow from
 * directionOf, so they agree with each other. The delta is fixed at construction, when font,
 * colour and text are set from it.
 */
#include "deltalabel.h"

#include "fonts.h"
#include "textformat.h"

#include <QHBoxLayout>

DeltaLabel::DeltaLabel(double delta, const QString &suffix, QWidget *parent)
    : CapsuleLabel({}, parent)
    , m_delta(delta)
    , m_value(signedOneDecimal(delta, suffix))
{
    setObjectName(QStringLiteral("delta"));
    QFont f = Fonts::callout();
    f.setWeight(QFont::Medium);
    setFont(f);
    setPadding(0, 0);
    setFill(Qt::transparent);
    setTextRole(role());
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setText(textFor(delta, suffix));
}

// Both limits are exclusive: 0.5 is flat and 0.6 is up. A change of 0.4 keeps its sign and number
// but gets the flat arrow.
DeltaLabel::Direction DeltaLabel::directionOf(double delta)
{
    // NaN compares false both ways and so stays flat.
    if (delta > 0.5)
        return Direction::up;
    if (delta < -0.5)
        return Direction::down;
    return Direction::flat;
}

Roles::Color DeltaLabel::roleOf(double delta)
{
    switch (directionOf(delta)) {
    case Direction::up:
        return Roles::Color::green;
    case Direction::down:
        return Roles::Color::red;
    case Direction::flat:
        break;
    }
    return Roles::Color::secondary;
}

QString DeltaLabel::arrow(Direction direction)
{
    switch (direction) {
    case Direction::up:
        return QStringLiteral("↗");
    case Direction::down:
        return QStringLiteral("↘");
    case Direction::flat:
        break;
    }
    return QStringLiteral("→");
}

QString DeltaLabel::textFor(double delta, const QString &suffix)
{
    return arrow(directionOf(delta)) + u' ' + signedOneDecimal(delta, suffix);
}

// The layout makes the cell the label's parent. The cell itself has no parent until the caller
// places it.
QWidget *DeltaLabel::inColumn(DeltaLabel *label, int width)
{
    auto *cell = new QWidget;
    cell->setFixedWidth(width);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return cell;
}
