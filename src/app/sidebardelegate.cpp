/*
 * Paints each sidebar row by the kind the model reports, and sizes it to match. Headers are plain
 * text, entries go through the widget style twice, and a session is copied into one shared
 * SessionRow that is rendered at the row's place. That widget still holds the last session
 * painted, so it must be filled again before each render.
 */
#include "sidebardelegate.h"

#include "fonts.h"
#include "palette.h"
#include "sessionrow.h"
#include "sidebarmodel.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int entryIndent = 5;

SidebarModel::RowKind kindOf(const QModelIndex &index)
{
    return SidebarModel::RowKind(index.data(SidebarModel::RowKindRole).toInt());
}

QFont headerFont()
{
    QFont f = Fonts::caption();
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

SidebarDelegate::SidebarDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

// Defined here, where SessionRow is complete, because unique_ptr needs the full type to delete it.
SidebarDelegate::~SidebarDelegate() = default;

// Built on first use with an empty session, so sizeHint() can measure it before anything is
// painted.
SessionRow &SidebarDelegate::row() const
{
    if (!m_row)
        m_row = std::make_unique<SessionRow>(VivaSession {});
    return *m_row;
}

void SidebarDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    switch (kindOf(index)) {
    case SidebarModel::RowKind::header: {
        painter->save();
        painter->setFont(headerFont());
        painter->setPen(Roles::color(Roles::Color::secondary, option.palette));
        const QRect r = option.rect.adjusted(8, 0, -8, -3);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignBottom, index.data().toString());
        painter->restore();
        return;
    }
    case SidebarModel::RowKind::entry: {
        // The highlight spans the row; icon and label line up with the session rows below.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        QStyleOptionViewItem background = o;
        background.text.clear();
        background.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);
        o.rect.adjust(entryIndent, 0, 0, 0);
        o.backgroundBrush = Qt::NoBrush;
        // The first pass has drawn any focus frame; State_Selected stays so the label can keep its
        // selected colour.
        o.state &= ~QStyle::State_HasFocus;
        o.showDecorationSelected = false;
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view);
        return;
    }
    case SidebarModel::RowKind::session:
        break;
    }

    // The cast holds only while the view uses SidebarModel directly; a proxy model in between
    // would break it.
    const auto *model = static_cast<const SidebarModel *>(index.model());
    const VivaSession *session = model->sessionAt(index.row());
    if (!session)
        return;
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget *view = option.widget;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

    SessionRow &r = row();
    r.setSession(*session);
    QPalette p = option.palette;
    // On the highlight, WindowText is replaced so that text drawn with it stays readable.
    if (option.state & QStyle::State_Selected)
        p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
    r.setPalette(p);
    r.resize(option.rect.size());
    painter->save();
    painter->translate(option.rect.topLeft());
    // DrawChildren alone leaves out the widget's own background, which could cover the highlight
    // painted above.
    r.render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    switch (kindOf(index)) {
    case SidebarModel::RowKind::header:
        // A font height of 15 gives a row of 29; paint() keeps 3 pixels below the text, which
        // leaves 11 above it.
        return { 0, QFontMetrics(headerFont()).height() + 14 };
    case SidebarModel::RowKind::entry: {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), QFontMetrics(option.font).height() + 12));
        return s;
    }
    case SidebarModel::RowKind::session:
        break;
    }
    return { 0, row().sizeHint().height() };
}
