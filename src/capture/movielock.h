#pragma once

#include <QString>

// The lock of a movie file, held by whoever writes it: a recorder for as long as it records, a
// repair while it rewrites. A repair leaves a movie alone while a recorder holds it, in this
// process or any other (a second instance of the application, another data folder on the same
// files). It is an flock() on the file, which the system drops when the holder's process ends,
// however it ends: a killed recorder leaves no stale lock behind.
class MovieLock
{
public:
    enum class Outcome {
        held, // this object holds the lock
        busy, // someone else holds it
        unlocked, // nothing to lock: not a plain file, or a file system without locks
        unopened, // the file cannot be opened (or made): openError() says why
    };

    MovieLock() = default;
    ~MovieLock();
    MovieLock(MovieLock &&other) noexcept;
    MovieLock &operator=(MovieLock &&other) noexcept;
    MovieLock(const MovieLock &) = delete;
    MovieLock &operator=(const MovieLock &) = delete;

    // For a recorder: creates the file when missing (empty), then takes the lock.
    static MovieLock forRecording(const QString &path);
    // For a repair: takes the lock of an existing file.
    static MovieLock forRepair(const QString &path);

    Outcome outcome() const { return m_outcome; }
    bool isHeld() const { return m_outcome == Outcome::held; }
    // Why the file could not be opened, as a sentence ending in a full stop ("the disk is
    // full."); empty unless the outcome is unopened.
    QString openError() const { return m_openError; }

    // Removes the plain file at path when it is empty and nobody holds its lock: what a failed
    // start leaves, never a file another recording has just begun.
    static void removeIfEmpty(const QString &path);

private:
    static MovieLock take(const QString &path, int openFlags);

    int m_fd = -1;
    Outcome m_outcome = Outcome::unlocked;
    QString m_openError;
};
