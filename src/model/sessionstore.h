#pragma once

#include "vivasession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// Every practice viva on disk, one folder per session in "Sessions" under the data root, and the
// list of them, newest first.
class SessionStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<VivaSession> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    // The store on DataPaths::root().
    explicit SessionStore(QObject *parent = nullptr);
    // The store on any data root; "Sessions" inside it is created when missing.
    explicit SessionStore(const QString &root, QObject *parent = nullptr);

    QString root() const { return m_root; }
    QString sessionsDir() const { return m_sessionsDir; }
    QList<VivaSession> sessions() const { return m_sessions; }
    // Why the last save or delete failed; empty after one that succeeded.
    QString lastError() const { return m_lastError; }

    // Reads every session folder; unreadable sessions are skipped and left on disk. A
    // "session.json" over maxSessionFileSize counts as unreadable without being read. When the
    // files together pass maxSessionBytesInAll, only the most recently written ones that fit
    // in it are read, so that start-up memory stays bounded whatever the folder holds.
    void reload();
    // A three-hour viva with a final every two seconds and a screenshot every two seconds
    // writes about 2 MB: eight times that.
    static constexpr qint64 maxSessionFileSize = qint64(16) << 20;
    // Over a thousand long vivas, or sixteen files at the cap.
    static constexpr qint64 maxSessionBytesInAll = qint64(256) << 20;
    // Writes "session.json" atomically and puts the session in the list, even when the write
    // failed (the list shows the newest state); returns whether the file was written.
    bool save(const VivaSession &session);
    // Moves the session's folder to the Trash and drops it from the list; a session whose move
    // failed stays listed. A folder that is already gone counts as removed.
    bool remove(const VivaSession &session);
    std::optional<VivaSession> session(const QUuid &id) const;
    // Sessions/<ID> in upper case, created when missing.
    QString folder(const QUuid &id) const;
    // The latest marked session created strictly before the given one.
    std::optional<VivaSession> previousGraded(const VivaSession &before) const;

Q_SIGNALS:
    void sessionsChanged();
    void lastErrorChanged();

private:
    QString folderPath(const QUuid &id) const;
    void setLastError(const QString &error);

    QString m_root;
    QString m_sessionsDir;
    QList<VivaSession> m_sessions;
    QString m_lastError;
};
