/*
 * Keeps a list of rubrics in step with a folder of JSON files and remembers which one is active.
 * save() and remove() work on the disk first and then call reload(), which rebuilds the whole list
 * and falls back to the built-in rubric if the active id has gone. The active id is held both in
 * memory and in the settings, and setActiveID() updates the two together.
 */
#include "rubriclibrary.h"

#include "atomicfile.h"
#include "datapaths.h"
#include "filenames.h"
#include "hashing.h"
#include "trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

const QString fileSuffix = QStringLiteral(".json");

// An id names a file inside the folder; it must not reach outside it or be unlistable.
bool isUsableFileID(const QString &id)
{
    // Without the first three tests pathFor() would give ".json", "..json" and "...json".
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/')
        && !id.contains(QChar(0));
}

} // namespace

RubricLibrary &RubricLibrary::shared()
{
    static RubricLibrary library(DataPaths::root() + QStringLiteral("/Rubrics"),
        std::make_unique<QSettings>(QStringLiteral("Kestova"), QStringLiteral("Kestova")));
    return library;
}

RubricLibrary::RubricLibrary(
    const QString &folder, std::unique_ptr<QSettings> settings, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_settings(std::move(settings))
{
    QDir().mkpath(m_folder);
    // Read before reload(), which checks this id against the fresh list and replaces it when it
    // names no entry.
    m_activeID = m_settings->value(settingsKey, QString(builtinID)).toString();
    reload();
}

// Defined here because the unique_ptr needs the complete QSettings type to delete it, and the
// header only declares that class.
RubricLibrary::~RubricLibrary() = default;

void RubricLibrary::setActiveID(const QString &id)
{
    m_settings->setValue(settingsKey, id);
    m_settings->sync();
    if (id == m_activeID)
        return;
    m_activeID = id;
    Q_EMIT activeIDChanged(m_activeID);
}

void RubricLibrary::reload()
{
    // The built-in entry goes first, so entry() finds it even when the folder holds a
    // "builtin.json".
    QList<Entry> entries { { QString(builtinID), Rubric::builtin() } };

    QStringList names;
    for (const QString &name : FileNames::list(m_folder)) {
        if (FileNames::extension(name) == u"json")
            names.append(name);
    }
    std::sort(names.begin(), names.end(), FileNames::less);

    for (const QString &name : std::as_const(names)) {
        QFile file(m_folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        try {
            entries.append(
                { name.chopped(fileSuffix.size()), Json::decode<Rubric>(file.readAll()) });
        } catch (const Json::DecodeError &) {
            // Left on disk and out of the list.
        }
    }

    // Moved in only once complete, so listeners see the full new list. If the active id has gone,
    // activeIDChanged follows entriesChanged; in between, active() already returns the built-in
    // rubric.
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();

    if (!entry(m_activeID))
        setActiveID(QString(builtinID));
}

Rubric RubricLibrary::active() const
{
    const std::optional<Entry> found = entry(m_activeID);
    return found ? found->rubric : Rubric::builtin();
}

std::optional<RubricLibrary::Entry> RubricLibrary::entry(const QString &id) const
{
    const auto it = std::find_if(
        m_entries.begin(), m_entries.end(), [&id](const Entry &e) { return e.id == id; });
    if (it == m_entries.end())
        return std::nullopt;
    return *it;
}

void RubricLibrary::save(const Rubric &rubric, const QString &id)
{
    if (id == builtinID)
        throw SaveError("The built-in rubric is read-only; save it under another name.");
    if (!isUsableFileID(id))
        throw SaveError(
            QStringLiteral("\"%1\" cannot be used as a rubric file name.").arg(id).toStdString());

    QByteArray bytes;
    try {
        // Encoding comes before the file is touched, so a rubric that cannot be encoded leaves the
        // old file as it was.
        bytes = encode(rubric);
    } catch (const Json::EncodeError &error) {
        throw SaveError(std::string("The rubric could not be saved: ") + error.what());
    }

    const QString path = pathFor(id);
    QString why;
    if (!AtomicFile::write(path, bytes, &why))
        throw SaveError(
            QStringLiteral("The rubric could not be saved to %1: %2").arg(path, why).toStdString());
    reload();
}

void RubricLibrary::remove(const QString &id)
{
    if (id == builtinID)
        return;
    // Ids come from the listing; one with a "/" would reach outside the folder.
    if (isUsableFileID(id))
        Trash::move(pathFor(id));
    reload();
}

Rubric RubricLibrary::blank()
{
    RubricCriterion criterion;
    criterion.id = QStringLiteral("criterion1");
    criterion.name = QStringLiteral("New criterion");
    // The only criterion carries the whole mark, since weights are fractions of 1.
    criterion.weight = 1.0;
    // Each band gets an empty text, so its key is already there to be filled in.
    for (const QString &band : Rubric::bandOrder)
        criterion.bands.insert(band, QString());

    Rubric rubric;
    rubric.module = QStringLiteral("New rubric");
    rubric.bandMarks = Rubric::builtin().bandMarks;
    rubric.criteria = { criterion };
    return rubric;
}

QString RubricLibrary::newID(const std::function<QUuid()> &draw) const
{
    for (;;) {
        // A UUID starting 3F2504E0-4F89 gives "rubric-3f2504e0": the first eight characters end
        // just before the first hyphen. draw must in time yield a free id, as the loop has no
        // other end.
        const QString id
            = QStringLiteral("rubric-") + draw().toString(QUuid::WithoutBraces).left(8).toLower();
        if (!entry(id) && !QFileInfo::exists(pathFor(id)))
            return id;
    }
}

QByteArray RubricLibrary::encode(const Rubric &rubric)
{
    return Json::encode(rubric, { .indented = true, .escapeSlashes = false });
}

QString RubricLibrary::pathFor(const QString &id) const
{
    return m_folder + u'/' + id + fileSuffix;
}

size_t qHash(const RubricLibrary::Entry &value, size_t seed)
{
    return Hashing::fields(seed, value.id, value.rubric);
}
