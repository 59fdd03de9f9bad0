/*
 * Presents the practice entries and the stored sessions as one flat list with a header above each
 * part. Row numbers all derive from the length of the entries table: with three entries, rows 1 to
 * 3 are entries, row 4 is the second header and sessions start at row 5. m_sessions holds the
 * store's list as of the last reset, and the lookups by row and by item read it.
 */
#include "sidebarmodel.h"

#include "icons.h"
#include "sessionrow.h"
#include "sessionstore.h"
#include "textformat.h"

namespace {

struct Entry
{
    const char *label;
    const char *icon;
    const char *fallbackIcon;
    const char *resource;
    SidebarItem item;
};

// Table order is row order. Adding a line moves the second header and the sessions down by itself,
// since the constants below follow the table's size.
const Entry entries[] = {
    { "Mock viva", "camera-video-symbolic", "camera-web", "", SidebarItem::newViva() },
    { "Progress", "office-chart-line", "utilities-system-monitor-symbolic", ":/icons/progress.svg",
        SidebarItem::progress() },
    { "Marking rubric", "view-list-bullet-symbolic", "view-list-details", "",
        SidebarItem::rubric() },
};

constexpr int entryCount = int(std::size(entries));
constexpr int sessionsHeaderRow = entryCount + 1;
constexpr int firstSessionRow = sessionsHeaderRow + 1;

} // namespace

SidebarModel::SidebarModel(SessionStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_sessions(store->sessions())
{
    connect(store, &SessionStore::sessionsChanged, this, &SidebarModel::reload);
}

void SidebarModel::reload()
{
    // The list must change between the two calls, because views drop their old indexes and read
    // the new row count around them.
    beginResetModel();
    m_sessions = m_store->sessions();
    endResetModel();
}

QString SidebarModel::sessionsHeader(qsizetype count)
{
    return QStringLiteral("Sessions (") + cformat("%lld", static_cast<long long>(count))
        + QStringLiteral(")");
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : firstSessionRow + int(m_sessions.size());
}

SidebarModel::RowKind SidebarModel::rowKind(int row) const
{
    // The range is not checked: -1 would count as an entry and a row past the end as a session, so
    // callers must pass an existing row.
    if (row == 0 || row == sessionsHeaderRow)
        return RowKind::header;
    return row < sessionsHeaderRow ? RowKind::entry : RowKind::session;
}

const VivaSession *SidebarModel::sessionAt(int row) const
{
    const int i = row - firstSessionRow;
    // The pointer leads into m_sessions, so it must not be kept across a reload().
    return i >= 0 && i < m_sessions.size() ? &m_sessions[i] : nullptr;
}

std::optional<SidebarItem> SidebarModel::itemAt(int row) const
{
    if (row >= 1 && row <= entryCount)
        return entries[row - 1].item;
    if (const VivaSession *s = sessionAt(row))
        return SidebarItem::session(s->id);
    return std::nullopt;
}

int SidebarModel::rowOf(const SidebarItem &item) const
{
    if (!item.is(SidebarItem::Kind::session)) {
        for (int i = 0; i < entryCount; ++i) {
            if (entries[i].item == item)
                return i + 1;
        }
        return -1;
    }
    // A session is found by id alone, so it keeps its identity when its title or position changes.
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i].id == item.id)
            return firstSessionRow + int(i);
    }
    return -1;
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row >= rowCount())
        return {};
    if (role == RowKindRole)
        return int(rowKind(row));
    if (role == ItemRole) {
        const std::optional<SidebarItem> item = itemAt(row);
        return item ? QVariant::fromValue(*item) : QVariant();
    }
    // This has to come before the next branch, which answers the same role with the bare title.
    if (role == Qt::AccessibleTextRole && sessionAt(row))
        return SessionRow::spokenText(*sessionAt(row));
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (row == 0)
            return tr("Practice");
        if (row == sessionsHeaderRow)
            return sessionsHeader(m_sessions.size());
        if (row <= entryCount)
            return tr(entries[row - 1].label);
        // Only session rows get this far, and the range check at the top means sessionAt() cannot
        // be null here.
        return sessionAt(row)->title;
    }
    if (role == Qt::DecorationRole && row >= 1 && row <= entryCount) {
        const Entry &e = entries[row - 1];
        return Icons::symbol(QString::fromLatin1(e.icon), QString::fromLatin1(e.fallbackIcon),
            QString::fromLatin1(e.resource));
    }
    return {};
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    // Without flags a header is neither enabled nor selectable, so clicks and arrow keys pass over
    // it.
    if (!index.isValid() || rowKind(index.row()) == RowKind::header)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
