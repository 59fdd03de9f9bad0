/*
 * Declares a fixed-size progress indicator whose timer advances the angle that the next paint
 * starts from.
 */
#pragma once

#include <QWidget>

class QTimer;

// The indeterminate progress circle: turns while visible, stops when hidden.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(QWidget *parent = nullptr, int diameter = 16);

    QSize sizeHint() const override { return { m_diameter, m_diameter }; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_diameter;
    // Degrees clockwise, always a multiple of 30 from 0 to 330.
    int m_angle = 0;
};
