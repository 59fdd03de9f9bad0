#pragma once

#include "sidebaritem.h"
#include "vivasession.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

class SessionStore;

// The sidebar's rows: the "Practice" section with its three entries, then "Sessions (N)" with
// one row per stored session, newest first. Section headers cannot be selected.
class SidebarModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { ItemRole = Qt::UserRole + 1, RowKindRole };
    enum class RowKind { header, entry, session };

    explicit SidebarModel(SessionStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    RowKind rowKind(int row) const;
    // The session a row shows; null for the other rows.
    const VivaSession *sessionAt(int row) const;
    std::optional<SidebarItem> itemAt(int row) const;
    // The row of an item; -1 when no row shows it (a session no longer stored).
    int rowOf(const SidebarItem &item) const;

    // "Sessions (N)".
    static QString sessionsHeader(qsizetype count);

private:
    void reload();

    SessionStore *m_store;
    QList<VivaSession> m_sessions;
};
