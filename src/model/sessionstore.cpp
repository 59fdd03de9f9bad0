/*
 * Keeps the sessions in memory, newest first, beside one folder per session on disk. reload()
 * rebuilds the list from the folders within size limits, while save() and remove() work on the
 * disk and then adjust the list without reading the folders again. session() and previousGraded()
 * search the list and return copies. Failures of save() and remove() reach the caller as a false
 * result and through the last error.
 */
#include "sessionstore.h"

#include "atomicfile.h"
#include "datapaths.h"
#include "filenames.h"
#include "sessionfile.h"
#include "trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString sessionFileName = QStringLiteral("session.json");

void sortNewestFirst(QList<VivaSession> &sessions)
{
    std::stable_sort(sessions.begin(), sessions.end(),
        [](const VivaSession &a, const VivaSession &b) { return a.createdAt > b.createdAt; });
}

} // namespace

SessionStore::SessionStore(QObject *parent)
    : SessionStore(DataPaths::root(), parent)
{ }

SessionStore::SessionStore(const QString &root, QObject *parent)
    : QObject(parent)
    , m_root(root)
    , m_sessionsDir(root + QStringLiteral("/Sessions"))
{
    QDir().mkpath(m_sessionsDir);
    reload();
}

void SessionStore::reload()
{
    // No session is near the size cap; reading one that is could take all memory at start.
    QList<QFileInfo> files;
    qint64 total = 0;
    for (const QString &name : FileNames::list(m_sessionsDir)) {
        QFileInfo info(m_sessionsDir + u'/' + name + u'/' + sessionFileName);
        if (!info.isFile() || info.size() > maxSessionFileSize)
            continue;
        total += info.size();
        files.append(std::move(info));
    }
    // Sizes are gathered before contents, so the order can be settled before anything is read.
    // When the total is too large, the most recently modified files get the room first.
    if (total > maxSessionBytesInAll)
        std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
            return a.lastModified() > b.lastModified();
        });
    qint64 room = maxSessionBytesInAll;
    QList<VivaSession> sessions;
    for (const QFileInfo &info : std::as_const(files)) {
        // With a file cap of 10 bytes and 4 bytes of room left, the limit is 4. A 6-byte file is
        // skipped, yet a later 3-byte one can still load.
        const qint64 limit = std::min(room, maxSessionFileSize);
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
            continue;
        // Whatever fails, the session is skipped and its folder stays as it is.
        try {
            // Bounded even if the file grew since it was measured.
            const QByteArray bytes = file.read(limit + 1);
            // The one extra byte asked for tells a file of exactly limit bytes from a longer one:
            // at limit 4, getting 5 bytes means too long.
            if (file.error() != QFileDevice::NoError || bytes.size() > limit)
                continue;
            // Taken off before decoding, so a file that fails to decode still uses up room.
            room -= bytes.size();
            sessions.append(SessionFile::decode(bytes));
        } catch (const std::exception &) { }
    }
    sortNewestFirst(sessions);
    m_sessions = std::move(sessions);
    Q_EMIT sessionsChanged();
}

bool SessionStore::save(const VivaSession &session)
{
    QString error;
    try {
        const QByteArray bytes = SessionFile::encode(session);
        const QString path = folder(session.id) + u'/' + sessionFileName;
        QString why;
        if (!AtomicFile::write(path, bytes, &why))
            error = QStringLiteral("Could not save the session to %1: %2")
                        .arg(QDir::toNativeSeparators(path), why);
    } catch (const Json::EncodeError &e) {
        error = QStringLiteral("Could not save the session: %1").arg(QString::fromUtf8(e.what()));
    }

    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
        [&session](const VivaSession &s) { return s.id == session.id; });
    // The list takes the session even when writing failed, so it stays available in memory until
    // the next reload().
    if (it != m_sessions.end())
        *it = session;
    else
        m_sessions.prepend(session);
    sortNewestFirst(m_sessions);
    Q_EMIT sessionsChanged();

    setLastError(error);
    return error.isEmpty();
}

bool SessionStore::remove(const VivaSession &session)
{
    // Uses folderPath() because folder() would create the directory that is about to go.
    const QString path = folderPath(session.id);
    const QFileInfo info(path);
    // exists() follows links and is false for a broken one, so isSymLink() is needed to catch
    // that. With no folder at all, the session still leaves the list.
    if (info.exists() || info.isSymLink()) {
        QString reason;
        if (!Trash::move(path, &reason)) {
            setLastError(QStringLiteral("Could not move the session to the Trash: %1").arg(reason));
            return false;
        }
    }

    const qsizetype removed
        = m_sessions.removeIf([&session](const VivaSession &s) { return s.id == session.id; });
    if (removed > 0)
        Q_EMIT sessionsChanged();
    setLastError({});
    return true;
}

std::optional<VivaSession> SessionStore::session(const QUuid &id) const
{
    const auto it = std::find_if(
        m_sessions.begin(), m_sessions.end(), [&id](const VivaSession &s) { return s.id == id; });
    if (it == m_sessions.end())
        return std::nullopt;
    return *it;
}

QString SessionStore::folder(const QUuid &id) const
{
    const QString path = folderPath(id);
    QDir().mkpath(path);
    return path;
}

std::optional<VivaSession> SessionStore::previousGraded(const VivaSession &before) const
{
    const VivaSession *best = nullptr;
    for (const VivaSession &s : m_sessions) {
        if (s.id == before.id || !s.scorecard || !(s.createdAt < before.createdAt))
            continue;
        // With graded sessions from days 1 and 3 and before from day 5, day 3 wins. On a tie the
        // first in the list stays. A session created at the same moment as before does not count.
        if (!best || s.createdAt > best->createdAt)
            best = &s;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

QString SessionStore::folderPath(const QUuid &id) const
{
    return m_sessionsDir + u'/' + id.toString(QUuid::WithoutBraces).toUpper();
}

void SessionStore::setLastError(const QString &error)
{
    // The same message twice in a row gives one signal, not two.
    if (error == m_lastError)
        return;
    m_lastError = error;
    Q_EMIT lastErrorChanged();
}
