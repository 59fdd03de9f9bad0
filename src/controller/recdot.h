/*
 * A 12 by 12 pixel dot whose stored opacity follows an animation tied to the widget's show and
 * hide events.
 */
#pragma once

#include <QWidget>

class QVariantAnimation;

// The pulsing red recording dot.
class RecDot : public QWidget
{
    Q_OBJECT

public:
    explicit RecDot(QWidget *parent = nullptr);

    QSize sizeHint() const override { return { 12, 12 }; }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Created as a child of this widget, which therefore deletes it.
    QVariantAnimation *m_pulse;
    qreal m_opacity = 1.0;
};
