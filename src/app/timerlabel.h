#pragma once

#include "palette.h"

#include <QLabel>

// The presentation clock against the target: "12:05 / 15:00", orange past 85 % of the target
// and red past the target (both strictly).
class TimerLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TimerLabel(QWidget *parent = nullptr);

    void setTimes(double elapsed, double target);

    static QString clockText(double elapsed, double target);
    static Roles::Color colorRole(double elapsed, double target);

private:
    double m_elapsed = -1;
    double m_target = -1;
};
