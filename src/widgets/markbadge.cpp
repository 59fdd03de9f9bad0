/*
 * Turns a mark into a badge's text, font, padding and band colour. The constructor and setMark
 * both store the mark first and then run restyle, which rebuilds the whole look from m_mark and
 * m_big, so a new mark can also move the badge to another band.
 */
#include "markbadge.h"

#include "bandcolor.h"
#include "fonts.h"
#include "textformat.h"

#include <QEvent>

MarkBadge::MarkBadge(double mark, bool big, QWidget *parent)
    : CapsuleLabel({}, parent)
    , m_mark(mark)
    , m_big(big)
{
    setObjectName(big ? "badge.big" : "badge.small");
    restyle();
}

QString MarkBadge::format(double mark)
{
    return cformat("%.0f", mark);
}

void MarkBadge::setMark(double mark)
{
    m_mark = mark;
    restyle();
}

void MarkBadge::restyle()
{
    QLabel::setText(format(m_mark));
    // The colour comes from the unrounded mark: 69.6 reads 70 but stays teal.
    const Roles::Color role = bandRole(m_mark);
    if (m_big) {
        setFont(Fonts::monoDigits(Fonts::sized(44, QFont::Bold)));
        setPadding(0, 0);
        setFill(Qt::transparent);
        setTextRole(role);
    } else {
        QFont f = Fonts::caption();
        f.setBold(true);
        setFont(Fonts::monoDigits(f));
        setPadding(6, 2);
        setFillRole(role);
        setTextColor(Qt::white);
    }
    // Uses the same rounded text as the badge, so 69.6 gives "Mark 70".
    setAccessibleName(tr("Mark %1").arg(format(m_mark)));
    updateGeometry();
}

void MarkBadge::changeEvent(QEvent *event)
{
    CapsuleLabel::changeEvent(event);
}
