#pragma once

#include "palette.h"

#include <QLabel>

#include <optional>

// A plain-text label drawn on a capsule (fully rounded rectangle) of a given fill, with its own
// padding. The base of the badge, the chip and the small status capsules.
class CapsuleLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CapsuleLabel(const QString &text = {}, QWidget *parent = nullptr);

    // A role fill follows palette changes; a fixed colour does not.
    void setFillRole(Roles::Color role, qreal alpha = 1.0);
    void setFill(const QColor &color);
    void setTextRole(Roles::Color role);
    void setTextColor(const QColor &color);
    void setPadding(int horizontal, int vertical);

    QColor fill() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::optional<Roles::Color> m_fillRole;
    qreal m_fillAlpha = 1.0;
    QColor m_fill = Qt::transparent;
    std::optional<Roles::Color> m_textRole;
    QColor m_text;
    int m_padX = 8;
    int m_padY = 3;
};
