#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// A label with - and + buttons that step a number by whole steps within a range. The value
// is kept as given, fraction included: stepping 14.5 up gives 15.5, and only the label drops
// the fraction.
class StepperRow : public QWidget
{
    Q_OBJECT

public:
    using Label = std::function<QString(double value)>;

    StepperRow(double minimum, double maximum, double step, Label label, QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Shows the value; emits nothing.
    void setValue(double value);
    QString text() const;

    // The value a press would give: one step on, held inside the range.
    static double stepped(double value, double step, double minimum, double maximum);

Q_SIGNALS:
    // The user stepped the value.
    void valueStepped(double value);

private:
    void stepBy(double delta);
    void refresh();

    double m_minimum;
    double m_maximum;
    double m_step;
    Label m_label;
    double m_value = 0;
    QLabel *m_text;
    QToolButton *m_down;
    QToolButton *m_up;
};
