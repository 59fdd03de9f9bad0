/*
 * Shows timeline items as a scrolling column of buttons, each with a time and a wrapping text. The
 * view builds the rows once, in item order, and turns a row's click into timeClicked with that
 * item's time. Height follows width: the scroll area sets the column's width, and each row asks
 * its layout how tall the wrapped text then is.
 */
#include "timelineview.h"

#include "fonts.h"
#include "palette.h"
#include "textlabel.h"
#include "vivasession.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

TimelineRow::TimelineRow(const TimelineItem &item, QWidget *parent)
    : QAbstractButton(parent)
    , m_item(item)
{
    // Tab reaches the row but a click doesn't focus it, so clicking leaves no focus frame behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves; paintEvent reads underMouse()
    // and nothing else here asks for that repaint.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(formatClock(item.time) + u' ' + item.text);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto *time = new TextLabel(formatClock(item.time), Fonts::monoDigits(Fonts::caption()));
    time->setObjectName(QStringLiteral("replay.itemTime"));
    time->setRole(Roles::Color::secondary);
    QFont textFont = Fonts::body();
    if (item.isExaminer)
        textFont.setWeight(QFont::DemiBold);
    auto *text = new TextLabel(item.text, textFont);
    text->setObjectName(QStringLiteral("replay.itemText"));
    text->setRole(item.isExaminer ? Roles::Color::accent : Roles::Color::primary);
    text->wrapping();
    // The time sits on the first line's baseline: both labels start at the top, and the
    // smaller font is moved down by the difference of the ascents.
    const int drop = QFontMetrics(textFont).ascent() - QFontMetrics(time->font()).ascent();
    // With ascents of 14 and 11 the time moves down 3 pixels; a time font with the larger ascent
    // gives 0, never a negative margin.
    time->setContentsMargins(0, std::max(0, drop), 0, 0);
    // Inside a button a label would take the button's text colour, not its role's.
    for (QLabel *label : { static_cast<QLabel *>(time), static_cast<QLabel *>(text) }) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setForegroundRole(QPalette::WindowText);
    }
    row->addWidget(time, 0, Qt::AlignTop);
    row->addWidget(text, 1, Qt::AlignTop);
}

QSize TimelineRow::sizeHint() const
{
    return layout()->sizeHint();
}

int TimelineRow::heightForWidth(int width) const
{
    return layout()->heightForWidth(width);
}

void TimelineRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isDown() || underMouse()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Roles::color(Roles::Color::faintFill, palette()));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    // Drawn after the fill, so that the frame stays visible on a hovered row.
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

TimelineView::TimelineView(const QList<TimelineItem> &items, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("replay.timeline"));
    // The rows take the focus, one by one.
    setFocusPolicy(Qt::NoFocus);
    // The column takes the viewport's width, so long texts wrap; with the horizontal bar off,
    // anything wider would be out of reach.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Base);
    auto *list = new QWidget;
    list->setBackgroundRole(QPalette::Base);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(4, 6, 4, 6);
    rows->setSpacing(0);
    for (const TimelineItem &item : items) {
        auto *row = new TimelineRow(item);
        // Numbered from 1: the row joins m_rows only below, so the first is "replay.item:1".
        row->setObjectName(QStringLiteral("replay.item:") + QString::number(m_rows.size() + 1));
        connect(row, &TimelineRow::clicked, this,
            [this, row] { Q_EMIT timeClicked(row->item().time); });
        // The layout makes the row a child of the column, which setWidget() hands to the scroll
        // area; m_rows only refers to it.
        rows->addWidget(row);
        m_rows.append(row);
    }
    // Takes the spare height, so a few rows stay together at the top.
    rows->addStretch(1);
    setWidget(list);
}
