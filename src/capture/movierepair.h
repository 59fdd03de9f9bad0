#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Finishes the movies a recorder could not finish because the process died while it recorded.
// Such a movie is a run of one-second fragments that plays, but its header gives only the length
// of the first fragment, so players report a length of a second or two and seeks stop there.
// Repairing copies the fragments, unchanged, into a finished movie beside the original
// ("<name>.repairing") and then puts it in the original's place; until that moment the original
// stays as it was, so a repair that is itself interrupted loses nothing and is simply done again.
// A movie that a recorder still writes is never touched (see MovieLock).
class MovieRepair
{
public:
    enum class State {
        Finished, // complete: nothing to do
        Unfinished, // fragments without their finishing index: repair() makes it whole
        NotAMovie, // missing, empty, or cut before the first fragment: nothing to repair
    };

    struct Result
    {
        bool repaired = false;
        QString error; // why an unfinished movie could not be repaired; empty otherwise
        bool operator==(const Result &) const = default;
    };

    // Reads the top-level box headers only, so it is cheap enough to ask of every movie.
    static State state(const QString &path);

    // Blocking (reads and writes the whole movie): call it off the main thread. A movie whose
    // MovieLock someone holds (a recorder, in any process) is left as it is, with an error.
    static Result repair(const QString &path);

    // Repairs each unfinished movie of paths, one after another on a thread of their own;
    // returns the paths it repaired.
    static QCoro::Task<QStringList> repairUnfinished(QStringList paths);

    static constexpr const char *workSuffix = ".repairing";
};
