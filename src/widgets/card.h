#pragma once

#include "palette.h"

#include <QFrame>

#include <optional>

// A rounded card on the secondary background level; the base of every titled result card.
class Card : public QFrame
{
    Q_OBJECT

public:
    explicit Card(QWidget *parent = nullptr);

    // A tinted card (the interjection card, the error row): a faint wash of the colour.
    void setTint(const QColor &color, qreal alpha = 0.12);
    // A wash of a role's colour at `strength` times its own opacity, taken from the palette
    // whenever the card paints.
    void setTintRole(Roles::Color role, qreal strength);
    void setRadius(qreal radius);
    // A card of another background level than the usual one.
    void setFillRole(Roles::Color role);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    qreal m_tintAlpha = 0;
    std::optional<Roles::Color> m_tintRole;
    qreal m_radius = 10;
    Roles::Color m_fillRole = Roles::Color::cardBackground;
};
