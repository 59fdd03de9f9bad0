#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QUuid>

// What the sidebar has selected, and so what the detail pane shows.
struct SidebarItem
{
    enum class Kind { session, newViva, progress, rubric };

    Kind kind = Kind::newViva;
    QUuid id; // only for Kind::session

    static SidebarItem session(const QUuid &id) { return { Kind::session, id }; }
    static SidebarItem newViva() { return { Kind::newViva, {} }; }
    static SidebarItem progress() { return { Kind::progress, {} }; }
    static SidebarItem rubric() { return { Kind::rubric, {} }; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const SidebarItem &) const = default;
};

inline size_t qHash(const SidebarItem &item, size_t seed = 0)
{
    return qHashMulti(seed, int(item.kind), item.id);
}

Q_DECLARE_METATYPE(SidebarItem)
