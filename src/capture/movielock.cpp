/*
 * Turns an flock() on an open descriptor into a movable value. Both factories go through take(),
 * which opens the path, sorts out whatever is not a regular file and tries the lock without
 * waiting. A descriptor is kept only when the lock was won, so m_fd is -1 for every other outcome;
 * moving hands it on and the destructor closes it.
 */
#include "movielock.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

MovieLock::~MovieLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the lock
}

// The source falls back to -1 and unlocked, so its destructor closes nothing and the lock lives on
// here.
MovieLock::MovieLock(MovieLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_outcome(std::exchange(other.m_outcome, Outcome::unlocked))
    , m_openError(std::exchange(other.m_openError, {}))
{ }

MovieLock &MovieLock::operator=(MovieLock &&other) noexcept
{
    // A self-move would otherwise close the very descriptor it means to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_outcome = std::exchange(other.m_outcome, Outcome::unlocked);
        m_openError = std::exchange(other.m_openError, {});
    }
    return *this;
}

MovieLock MovieLock::forRecording(const QString &path)
{
    // No O_TRUNC: a movie somebody else is writing keeps its content, although it is opened before
    // the lock is tried.
    return take(path, O_WRONLY | O_CREAT);
}

MovieLock MovieLock::forRepair(const QString &path)
{
    return take(path, O_RDONLY);
}

MovieLock MovieLock::take(const QString &path, int openFlags)
{
    MovieLock lock;
    // Close-on-exec: a child process must not keep the lock alive after this one ends.
    const int fd = ::open(QFile::encodeName(path).constData(), openFlags | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved at once, since building the text may change errno.
        const int cause = errno;
        lock.m_outcome = Outcome::unopened;
        lock.m_openError = cause == ENOSPC || cause == EDQUOT
            ? QStringLiteral("the disk is full.")
            : QStringLiteral("the movie file cannot be opened (%1).")
                  .arg(QString::fromLocal8Bit(std::strerror(cause)));
        return lock;
    }
    // Devices (/dev/full, /dev/null) are shared by everyone and never repaired.
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return lock;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int cause = errno;
        ::close(fd);
        // A file system without locks cannot say; the recording goes ahead unprotected.
        lock.m_outcome = cause == EWOULDBLOCK ? Outcome::busy : Outcome::unlocked;
        return lock;
    }
    lock.m_fd = fd;
    lock.m_outcome = Outcome::held;
    return lock;
}

void MovieLock::removeIfEmpty(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() != 0)
        return;
    // Named, so that a lock it wins lasts past the removal.
    const MovieLock lock = forRepair(path);
    if (lock.outcome() != Outcome::busy)
        QFile::remove(path);
}
