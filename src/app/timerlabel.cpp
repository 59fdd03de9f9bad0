/*
 * Shows elapsed time against a target in the label's own text and recolours it as the target
 * nears.
 */
#include "timerlabel.h"

#include "fonts.h"
#include "plainlabel.h"
#include "vivasession.h"

TimerLabel::TimerLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QFont font = Fonts::title3();
    font.setWeight(QFont::DemiBold);
    setFont(Fonts::monoDigits(font));
    setTimes(0, 0);
}

void TimerLabel::setTimes(double elapsed, double target)
{
    // Both fields start at -1, so the constructor's setTimes(0, 0) passes this check and sets the
    // first text.
    if (elapsed == m_elapsed && target == m_target)
        return;
    m_elapsed = elapsed;
    m_target = target;
    setText(clockText(elapsed, target));
    PlainLabel::setTextRole(this, colorRole(elapsed, target));
}

QString TimerLabel::clockText(double elapsed, double target)
{
    return formatClock(elapsed) + QStringLiteral(" / ") + formatClock(target);
}

Roles::Color TimerLabel::colorRole(double elapsed, double target)
{
    if (elapsed > target)
        return Roles::Color::red;
    // With a target of 900, orange begins above 765.
    if (elapsed > 0.85 * target)
        return Roles::Color::orange;
    return Roles::Color::primary;
}
