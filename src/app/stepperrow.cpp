/*
 * A press on either button goes through stepBy, which stores the clamped value, redraws and emits
 * valueStepped. refresh derives the text, the accessible names and the buttons' enabled state from
 * m_value, so each change of the value must be followed by it.
 */
#include "stepperrow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

StepperRow::StepperRow(double minimum, double maximum, double step, Label label, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_label(std::move(label))
    , m_text(new QLabel(this))
    , m_down(new QToolButton(this))
    , m_up(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1);
    m_down->setText(QStringLiteral("\u2212"));
    m_up->setText(QStringLiteral("+"));
    row->addWidget(m_down);
    row->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-m_step); });
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(m_step); });
    // Calls the label function with 0, even when 0 lies outside the range.
    refresh();
}

void StepperRow::setValue(double value)
{
    // Not clamped: with a maximum of 15, a value of 20 stays until a press of - brings it to 15.
    m_value = value;
    refresh();
}

QString StepperRow::text() const
{
    return m_text->text();
}

double StepperRow::stepped(double value, double step, double minimum, double maximum)
{
    return std::clamp(value + step, minimum, maximum);
}

void StepperRow::stepBy(double delta)
{
    const double next = stepped(m_value, delta, m_minimum, m_maximum);
    // At the end of the range nothing changed, so nothing is emitted.
    if (next == m_value)
        return;
    m_value = next;
    refresh();
    Q_EMIT valueStepped(m_value);
}

void StepperRow::refresh()
{
    m_text->setText(m_label(m_value));
    // The buttons show only "−" and "+": a screen reader says what they change.
    m_down->setAccessibleName(tr("Decrease: %1").arg(m_text->text()));
    m_up->setAccessibleName(tr("Increase: %1").arg(m_text->text()));
    m_down->setEnabled(m_value > m_minimum);
    m_up->setEnabled(m_value < m_maximum);
}
