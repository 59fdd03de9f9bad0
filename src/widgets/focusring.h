#pragma once

#include <QWidget>

// A ring in the palette's highlight colour around a widget while it has the keyboard focus, for
// the widgets the style draws no focus for: a frameless scroll area read with the arrow keys,
// a painted control. It lies over the widget and lets the mouse through.
class FocusRing : public QWidget
{
    Q_OBJECT

public:
    // Gives `target` its ring (once); the ring lives as its child.
    static FocusRing *attach(QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit FocusRing(QWidget *target);
    void follow();

    QWidget *m_target;
};
