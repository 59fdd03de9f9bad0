/*
 * Builds one table row as a single button from a session: labels and a mark badge sit in one
 * horizontal layout, and the session's id is kept for whoever handles the click. The row paints
 * only a hover or press fill of its own. The enter and leave handlers set the hover flag and ask
 * for a repaint, and the paint handler reads it.
 */
#include "sessiontablerow.h"

#include "elidedlabel.h"
#include "focusring.h"
#include "fonts.h"
#include "markbadge.h"
#include "palette.h"
#include "textformat.h"
#include "textlabel.h"

#include <QHBoxLayout>
#include <QPainter>

SessionTableRow::SessionTableRow(const VivaSession &session, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(session.id)
{
    setObjectName(QStringLiteral("progress.row"));
    setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, so a screen reader gets the title from here.
    setAccessibleName(session.title);
    // The row paints itself: the ring shows when it has the focus.
    FocusRing::attach(this);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(8);

    auto *title = new ElidedLabel(session.title);
    title->setObjectName(QStringLiteral("row.title"));
    title->setFont(Fonts::body());
    // Its natural width while there is room; elided when the row is narrow.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *date = new TextLabel(abbreviatedDateTime(session.createdAt), Fonts::body());
    date->setObjectName(QStringLiteral("row.date"));
    date->setRole(Roles::Color::secondary);
    // The cast gives %lld a 64-bit argument whatever size() returns; 12 turns show as "12" plus
    // the translated suffix.
    auto *questions
        = new TextLabel(cformat("%lld", qint64(session.turns.size())) + tr(" Q"), Fonts::body());
    questions->setObjectName(QStringLiteral("row.questions"));
    questions->setRole(Roles::Color::secondary);
    // A session without a scorecard gets a badge for mark 0.
    auto *badge = new MarkBadge(session.scorecard ? session.scorecard->weightedMark : 0, false);
    auto *chevron = new TextLabel(QStringLiteral("›"), Fonts::title3());
    chevron->setObjectName(QStringLiteral("row.chevron"));
    chevron->setRole(Roles::Color::tertiary);

    line->addWidget(title, 0);
    line->addWidget(date, 0);
    line->addStretch(1);
    line->addWidget(questions, 0);
    line->addWidget(badge, 0, Qt::AlignVCenter);
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    // The row takes every click, whatever part of it is under the pointer.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The layout's hint counts its 6-pixel margins above and below the tallest child.
QSize SessionTableRow::sizeHint() const
{
    return layout()->sizeHint();
}

// At rest nothing is drawn and the parent's background shows. isDown() also covers a press from
// the keyboard, without the pointer over the row.
void SessionTableRow::paintEvent(QPaintEvent *)
{
    if (!m_hovered && !isDown())
        return;
    QPainter p(this);
    p.fillRect(rect(), Roles::color(Roles::Color::faintFill, palette()));
}

void SessionTableRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SessionTableRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
