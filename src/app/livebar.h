#pragma once

#include <QWidget>

class QFrame;
class QHBoxLayout;
class QPushButton;

// The top bar of the live screens: the recording dot and the screen's name, then what the
// screen adds to row().
class LiveBar : public QWidget
{
    Q_OBJECT

public:
    LiveBar(const QString &title, QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }

    // A button whose action ends or abandons something, in red.
    static QPushButton *destructiveButton(const QString &text, QWidget *parent);
    // The line under the bar.
    static QFrame *divider(QWidget *parent);

private:
    QHBoxLayout *m_row;
};
