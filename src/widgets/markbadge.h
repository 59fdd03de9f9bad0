#pragma once

#include "capsulelabel.h"

// A mark shown as a whole number coloured by its band: large plain text, or white text on a
// small filled capsule.
class MarkBadge : public CapsuleLabel
{
    Q_OBJECT

public:
    MarkBadge(double mark, bool big, QWidget *parent = nullptr);

    double mark() const { return m_mark; }
    bool big() const { return m_big; }
    void setMark(double mark);

    // "%.0f" through glibc: 72.5 -> "72", 73.5 -> "74", NaN -> "nan".
    static QString format(double mark);

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    double m_mark;
    bool m_big;
};
