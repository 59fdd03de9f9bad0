#pragma once

#include "rubric.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

// The rubrics the student can mark against: the built-in one, then one JSON file per user rubric
// in the "Rubrics" folder, and the id of the active rubric, kept in the settings under
// "activeRubric".
class RubricLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<RubricLibrary::Entry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QString activeID READ activeID WRITE setActiveID NOTIFY activeIDChanged)

public:
    struct Entry
    {
        QString id; // "builtin", or the file name without ".json"
        Rubric rubric;

        bool operator==(const Entry &) const = default;
    };

    // Thrown by save(); what() is the text to show.
    class SaveError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr QLatin1StringView builtinID { "builtin" };
    static constexpr QLatin1StringView settingsKey { "activeRubric" };

    // The application's library on ~/.local/share/Kestova/Rubrics and the Kestova settings.
    static RubricLibrary &shared();

    // A library on any folder (created when missing) and settings store.
    RubricLibrary(
        const QString &folder, std::unique_ptr<QSettings> settings, QObject *parent = nullptr);
    ~RubricLibrary() override;

    QString folder() const { return m_folder; }
    QList<Entry> entries() const { return m_entries; }
    QString activeID() const { return m_activeID; }
    // Stored under "activeRubric" on every call, even for an id that names no entry.
    void setActiveID(const QString &id);

    void reload();
    // The active entry's rubric, or the built-in one when the id names no entry.
    Rubric active() const;
    std::optional<Entry> entry(const QString &id) const;
    // Writes the rubric file of that id atomically and reloads; throws SaveError when the id
    // cannot be a rubric file name ("builtin", empty, ".", "..", containing "/") or the rubric
    // cannot be encoded or written. The library is unchanged after a failure.
    void save(const Rubric &rubric, const QString &id);
    // Moves the rubric file of that id to the Trash and reloads; "builtin" is ignored.
    void remove(const QString &id);
    static Rubric blank();
    // An id for a new rubric: "rubric-" and the first eight hexadecimal digits of a drawn UUID,
    // drawn again while an entry or a file (readable or not) already has it, since save()
    // replaces an existing file.
    QString newID(const std::function<QUuid()> &draw = &QUuid::createUuid) const;

    // The exact bytes of a rubric file (and of a rubric export).
    static QByteArray encode(const Rubric &rubric);

Q_SIGNALS:
    void entriesChanged();
    void activeIDChanged(const QString &activeID);

private:
    QString pathFor(const QString &id) const;

    QString m_folder;
    std::unique_ptr<QSettings> m_settings;
    QList<Entry> m_entries;
    QString m_activeID;
};

size_t qHash(const RubricLibrary::Entry &value, size_t seed = 0);
