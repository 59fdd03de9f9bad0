/*
 * Turns clicks and keys in the list into signals, and displays whichever selection it is given. A
 * new current row is looked up in the model and reported; setCurrentItem() makes the same kind of
 * change with m_updating raised, so it is not reported as a choice. m_shown keeps the wanted item
 * across model resets, when row numbers may shift. The note for an empty list is a label laid over
 * the viewport and placed again when the geometry or the rows change.
 */
#include "sidebar.h"

#include "fonts.h"
#include "plainlabel.h"
#include "sidebardelegate.h"
#include "sidebarmodel.h"

#include <QKeyEvent>
#include <QLabel>

Sidebar::Sidebar(SessionStore *store, QWidget *parent)
    : QListView(parent)
    , m_model(new SidebarModel(store, this))
    , m_empty(PlainLabel::make(emptyText(), Fonts::caption(), Roles::Color::secondary))
{
    setObjectName("sidebar");
    setModel(m_model);
    setItemDelegate(new SidebarDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setIconSize({ 18, 18 });

    // This must follow setModel(), which installs a new selection model. Headers give no item, so
    // they report nothing.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            if (m_updating || !current.isValid())
                return;
            if (const std::optional<SidebarItem> item = m_model->itemAt(current.row()))
                Q_EMIT itemChosen(*item);
        });
    m_empty->setObjectName(QStringLiteral("sidebar.empty"));
    // visualRect() answers in viewport coordinates, so the note has to be the viewport's child to
    // line up with the rows.
    m_empty->setParent(viewport());
    // A reset of the list (a session saved or removed) keeps the selection on its item.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The view's own reset handling was connected earlier, in setModel(), and so runs first.
        // It clears the selection, which is then put back here.
        setCurrentItem(m_shown);
        placeEmptyNote();
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Off the rows, indexAt() is invalid with row -1, for which itemAt() returns nothing, so
        // no menu is requested.
        const std::optional<SidebarItem> item = m_model->itemAt(indexAt(pos).row());
        if (item && item->is(SidebarItem::Kind::session))
            Q_EMIT sessionMenuRequested(item->id, viewport()->mapToGlobal(pos));
    });
}

QString Sidebar::emptyText()
{
    return tr("No vivas yet. Each practice viva you record is listed here, with its mark once "
              "it is marked.");
}

void Sidebar::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeEmptyNote();
}

void Sidebar::updateGeometries()
{
    QListView::updateGeometries();
    placeEmptyNote();
}

// Just below the last row, the "Sessions (0)" heading, while there are no sessions.
void Sidebar::placeEmptyNote()
{
    const int rows = m_model->rowCount();
    // With no sessions the model has rows 0 to 4 and the last is a header; one session makes row 5
    // the last, and the note hides.
    const bool empty = rows > 0 && m_model->rowKind(rows - 1) == SidebarModel::RowKind::header;
    m_empty->setVisible(empty);
    if (!empty)
        return;
    const QRect last = visualRect(m_model->index(rows - 1));
    const int width = qMax(0, viewport()->width() - 16);
    m_empty->setGeometry(8, last.bottom() + 6, width, m_empty->heightForWidth(width));
}

void Sidebar::setCurrentItem(const SidebarItem &item)
{
    // Kept even when the item has no row, so a later reset that brings it back selects it.
    m_shown = item;
    m_updating = true;
    const int row = m_model->rowOf(item);
    // clear() drops the current index as well as the selection, and so also fires currentChanged.
    if (row < 0)
        selectionModel()->clear();
    else
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    m_updating = false;
}

void Sidebar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QModelIndex current = currentIndex();
        const std::optional<SidebarItem> item = m_model->itemAt(current.row());
        if (item && item->is(SidebarItem::Kind::session)) {
            Q_EMIT sessionMenuRequested(
                item->id, viewport()->mapToGlobal(visualRect(current).center()));
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

std::optional<SidebarItem> Sidebar::currentItem() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    // A row can be current, for keyboard focus, without being selected; that does not count as a
    // choice.
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return std::nullopt;
    return m_model->itemAt(current.row());
}
