/*
 * Runs RubricLibrary against real files: listing, saving, moving to the Trash and reloading
 * rubrics, and remembering the active id in a settings file. A test lays out its files and
 * settings through Fixture and then calls library(), because the folder and the stored id are read
 * when the library is made. Results are checked in up to three places: the entries in memory, the
 * files on disk, and the value read back from the settings. The last test uses the shared library
 * instead, which depends on the environment variable that initTestCase() sets.
 */
#include "datapaths.h"
#include "rubriclibrary.h"
#include "tempdataroot.h"
#include "testfiles.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Starts from blank() so that the rubric is complete enough to encode and decode. The module name
// serves as a marker that tells which file or save an entry came from.
Rubric namedRubric(const QString &module)
{
    Rubric r = RubricLibrary::blank();
    r.module = module;
    return r;
}

// Keeps the order of entries() and any repeated id, since both are part of what the tests compare.
QStringList ids(const RubricLibrary &library)
{
    QStringList result;
    for (const RubricLibrary::Entry &e : library.entries())
        result.append(e.id);
    return result;
}

// A data root with its own settings file; the library is made on demand so that tests can lay
// out files and settings first.
struct Fixture
{
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of declaration.
    TempDataRoot root;
    QString folder = root.dataRoot() + "/Rubrics";
    QString settingsPath = root.path() + "/Kestova.conf";

    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    }
    // Two calls give two independent libraries on the same folder and settings, which lets a test
    // play a restart of the program.
    std::unique_ptr<RubricLibrary> library() const
    {
        return std::make_unique<RubricLibrary>(folder, settings());
    }
    // Invalid as long as the key was never written. That is how a test tells "nothing stored" from
    // a stored "builtin".
    QVariant stored() const { return settings()->value("activeRubric"); }
    void store(const QString &id) const
    {
        auto s = settings();
        s->setValue("activeRubric", id);
        // Writes the value to disk now, before a library opens the same settings file.
        s->sync();
    }
    // Goes around save() and its check of the id, so tests can also create names that save()
    // refuses, such as builtin.json or ../outside.json.
    void writeRubric(const QString &fileName, const Rubric &rubric) const
    {
        writeFile(folder + '/' + fileName, RubricLibrary::encode(rubric));
    }
};

} // namespace

class TestRubricLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The shared library uses the standard settings location; keep it off the user's own.
        QVERIFY(m_config.isValid());
        // Has to happen before shared() is first called, because that library is one object for
        // the whole process.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void missingFolderGivesOnlyTheBuiltin()
    {
        Fixture f;
        // Shows that the folder found two lines further down was created by making the library,
        // not by the fixture.
        QVERIFY(!QFileInfo::exists(f.folder));
        auto library = f.library();
        QVERIFY(QFileInfo(f.folder).isDir());
        QCOMPARE(ids(*library), QStringList { "builtin" });
        QCOMPARE(library->entries().first().rubric, Rubric::builtin());
        QCOMPARE(library->activeID(), QString("builtin"));
        QCOMPARE(library->active(), Rubric::builtin());
        // The first value is not written back.
        QVERIFY(!f.stored().isValid());
    }

    void unlistableFolderGivesOnlyTheBuiltin()
    {
        Fixture f;
        // A plain file takes the folder's name, so the folder can be neither created nor listed.
        // The library must still come up with its built-in entry.
        writeFile(f.root.dataRoot() + "/Rubrics", "not a folder");
        auto library = f.library();
        QCOMPARE(ids(*library), QStringList { "builtin" });
    }

    void filesAreFilteredAndSortedByName()
    {
        Fixture f;
        // The .txt file, the upper-case .JSON, the name without an extension and the bare ".json",
        // whose id would be empty, must all be left out, while ".hidden.json" is listed. "a.json"
        // and "A.json" are different rubrics, which needs a file system that tells case apart.
        // U+FF21 and U+1F600 are there for the sort order: compared by UTF-16 units the emoji
        // starts with 0xD83D and would come before 0xFF21, but by code point it comes last.
        const QStringList names
            = { "b.json", "a.json", "A.json", "notes.txt", "old.JSON", "noextension", ".json",
                  "9.json", "\u00e9.json", "\U0001F600.json", "\uFF21.json", ".hidden.json" };
        for (const QString &name : names)
            f.writeRubric(name, namedRubric(name));
        // A folder with a fitting name must not be taken for a rubric file.
        QDir().mkpath(f.folder + "/folder.json");
        auto library = f.library();
        // Code-point order: '.' < digits < upper < lower < é < U+FF21 < U+1F600.
        QCOMPARE(ids(*library),
            QStringList(
                { "builtin", ".hidden", "9", "A", "a", "b", "\u00e9", "\uFF21", "\U0001F600" }));
        QCOMPARE(library->entry("a")->rubric.module, QString("a.json"));
        QCOMPARE(library->entry("A")->rubric.module, QString("A.json"));
    }

    void undecodableFilesAreSkippedAndKept()
    {
        Fixture f;
        // Gives a file that is valid JSON and lacks one required key. With the broken text and the
        // array below it covers three ways in which decoding fails.
        QJsonObject noThresholds = namedRubric("x").toJson();
        noThresholds.remove("thresholds");
        writeFile(f.folder + "/broken.json", "{ not json");
        writeFile(f.folder + "/partial.json", QJsonDocument(noThresholds).toJson());
        writeFile(f.folder + "/array.json", "[]");
        f.writeRubric("good.json", namedRubric("good"));
        auto library = f.library();
        QCOMPARE(ids(*library), QStringList({ "builtin", "good" }));
        // Skipping a file must not delete it, as the user may still want to repair it.
        for (const char *name : { "broken.json", "partial.json", "array.json" })
            QVERIFY(QFileInfo::exists(f.folder + '/' + name));
    }

    void userFileNamedBuiltinDoesNotShadowTheBuiltin()
    {
        Fixture f;
        f.writeRubric("builtin.json", namedRubric("impostor"));
        auto library = f.library();
        // Both entries carry the same id, and the built-in one comes first. Looking up "builtin"
        // must reach that one, so the user's file is listed but cannot replace the built-in
        // rubric.
        QCOMPARE(ids(*library), QStringList({ "builtin", "builtin" }));
        QCOMPARE(library->entries().at(1).rubric.module, QString("impostor"));
        QCOMPARE(library->entry("builtin")->rubric, Rubric::builtin());
        QCOMPARE(library->active(), Rubric::builtin());
    }

    void storedActiveID_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("storedAfter");
        // An id without a matching entry is replaced by "builtin" in the settings as well, even
        // when the stored text is empty. This differs from a key that was never written, which
        // stays unwritten.
        QTest::newRow("present") << "mine" << true << "mine"
                                 << "mine";
        QTest::newRow("file removed while closed") << "mine" << false << "builtin"
                                                   << "builtin";
        QTest::newRow("builtin") << "builtin" << false << "builtin"
                                 << "builtin";
        QTest::newRow("empty text") << "" << false << "builtin"
                                    << "builtin";
    }
    void storedActiveID()
    {
        QFETCH(QString, stored);
        QFETCH(bool, fileExists);
        QFETCH(QString, active);
        QFETCH(QString, storedAfter);
        Fixture f;
        f.store(stored);
        // Only the first row has a file. In the others the stored id has nothing to match, apart
        // from "builtin", which needs no file.
        if (fileExists)
            f.writeRubric(stored + ".json", namedRubric("Mine"));
        auto library = f.library();
        QCOMPARE(library->activeID(), active);
        QCOMPARE(f.stored().toString(), storedAfter);
        QCOMPARE(library->active().module, fileExists ? QString("Mine") : Rubric::builtin().module);
    }

    void assignmentsAreStoredAndAnnounced()
    {
        Fixture f;
        f.writeRubric("mine.json", namedRubric("Mine"));
        auto library = f.library();
        QSignalSpy changed(library.get(), &RubricLibrary::activeIDChanged);

        // Even an assignment of the current value is stored.
        library->setActiveID("builtin");
        QCOMPARE(f.stored().toString(), QString("builtin"));
        // The value was written but did not change, so no signal is sent.
        QCOMPARE(changed.count(), 0);

        library->setActiveID("mine");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QString("mine"));
        QCOMPARE(f.stored().toString(), QString("mine"));
        QCOMPARE(library->active().module, QString("Mine"));
        // A second library reads the id from the settings, so the assignment outlives the object
        // that made it.
        QCOMPARE(f.library()->activeID(), QString("mine"));

        // An unknown id is accepted until the next reload.
        library->setActiveID("nowhere");
        QCOMPARE(library->activeID(), QString("nowhere"));
        QCOMPARE(f.stored().toString(), QString("nowhere"));
        // While the id matches no entry, activeID() still returns it but active() falls back to
        // the built-in rubric, so callers get a usable rubric in the meantime.
        QCOMPARE(library->active(), Rubric::builtin());
        library->reload();
        QCOMPARE(library->activeID(), QString("builtin"));
        QCOMPARE(f.stored().toString(), QString("builtin"));
    }

    void saveWritesSortedPrettyUnescapedJson()
    {
        Fixture f;
        auto library = f.library();
        // The slashes here and in the thresholds show that "/" is written plainly and not as the
        // escaped form that JSON also allows.
        Rubric r = namedRubric("Design / build");
        r.thresholds = { { "LO1/LO2", "pass/fail" } };
        library->save(r, "mine");

        QFile file(f.folder + "/mine.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("\"module\": \"Design / build\""));
        QVERIFY(!bytes.contains("\\/"));
        // The keys have to be in alphabetical order, in the outer object and in the nested ones.
        // The checks compare the position at which each key first appears.
        QVERIFY(bytes.indexOf("\"bandMarks\"") < bytes.indexOf("\"criteria\""));
        QVERIFY(bytes.indexOf("\"criteria\"") < bytes.indexOf("\"module\""));
        QVERIFY(bytes.indexOf("\"module\"") < bytes.indexOf("\"thresholds\""));
        QVERIFY(bytes.indexOf("\"meaning\"") < bytes.indexOf("\"range\""));
        // Four spaces of indentation for the top-level keys.
        QVERIFY(bytes.contains("\n    \"module\""));
        QCOMPARE(Json::decode<Rubric>(bytes), r);
        QCOMPARE(library->entry("mine")->rubric, r);
    }

    void saveInsertsInOrderAndReplaces()
    {
        Fixture f;
        f.writeRubric("b.json", namedRubric("b"));
        f.writeRubric("d.json", namedRubric("d"));
        auto library = f.library();
        // Makes a rubric active that is not saved below, to show that saving others leaves the
        // choice alone.
        library->setActiveID("d");
        QSignalSpy entriesChanged(library.get(), &RubricLibrary::entriesChanged);

        library->save(namedRubric("c"), "c");
        QCOMPARE(ids(*library), QStringList({ "builtin", "b", "c", "d" }));
        // An id that is already listed is replaced in its place: the list keeps its length and
        // order, and the signal is still sent, which makes two in total.
        library->save(namedRubric("b, second version"), "b");
        QCOMPARE(ids(*library), QStringList({ "builtin", "b", "c", "d" }));
        QCOMPARE(library->entry("b")->rubric.module, QString("b, second version"));
        QCOMPARE(entriesChanged.count(), 2);
        QCOMPARE(library->activeID(), QString("d"));
        // Hidden files are included so that a temporary file left behind by a save would show up.
        QCOMPARE(QDir(f.folder).entryList(QDir::Files | QDir::Hidden),
            QStringList({ "b.json", "c.json", "d.json" }));
    }

    void saveRefusesIDsThatAreNoFileName_data()
    {
        QTest::addColumn<QString>("id");
        // This is a fine file name, but the id is reserved for the rubric that has no file. The
        // other rows are refused because they are empty, name a folder or contain a path.
        QTest::newRow("builtin") << "builtin";
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("parent path") << "../escaped";
        QTest::newRow("sub path") << "sub/inner";
        QTest::newRow("absolute") << "/tmp/escaped";
    }
    void saveRefusesIDsThatAreNoFileName()
    {
        QFETCH(QString, id);
        Fixture f;
        auto library = f.library();
        QSignalSpy entriesChanged(library.get(), &RubricLibrary::entriesChanged);
        QVERIFY_THROWS_EXCEPTION(RubricLibrary::SaveError, library->save(namedRubric("x"), id));
        QCOMPARE(entriesChanged.count(), 0);
        // A refused save must leave nothing at all in the folder, not even a hidden file or a
        // subfolder.
        QCOMPARE(QDir(f.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        // This is where "../escaped" would have ended up, one level above the rubric folder.
        QVERIFY(!QFileInfo::exists(f.root.dataRoot() + "/escaped.json"));
        QVERIFY(!QFileInfo::exists(f.folder + "/sub"));
    }

    void saveReportsEncodingAndWriteFailures()
    {
        Fixture f;
        f.writeRubric("kept.json", namedRubric("kept"));
        auto library = f.library();
        // Kept for the end of the test: after both failures the list in memory has to equal this
        // copy.
        const QList<RubricLibrary::Entry> before = library->entries();

        Rubric notFinite = namedRubric("nan");
        // JSON has no way to write NaN, so this save fails while encoding. It aims at an existing
        // rubric to show that the old one survives.
        notFinite.criteria[0].weight = qQNaN();
        try {
            library->save(notFinite, "kept");
            QFAIL("saving a rubric that cannot be encoded must throw");
        } catch (const RubricLibrary::SaveError &e) {
            QVERIFY(QString(e.what()).startsWith("The rubric could not be saved"));
        }
        QCOMPARE(library->entry("kept")->rubric.module, QString("kept"));

        // A folder where the file should go makes the write itself fail.
        QDir().mkpath(f.folder + "/blocked.json");
        try {
            library->save(namedRubric("blocked"), "blocked");
            QFAIL("a failed write must throw");
        } catch (const RubricLibrary::SaveError &e) {
            // The text for a failed write has to name the file concerned.
            QVERIFY2(QString(e.what()).contains("blocked.json"), e.what());
        }
        QCOMPARE(library->entries(), before);
        // Reads the file itself, since an unchanged list in memory would not show that the file
        // had been emptied or overwritten.
        QFile kept(f.folder + "/kept.json");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(Json::decode<Rubric>(kept.readAll()).module, QString("kept"));
    }

    void deleteMovesToTrashAndResetsTheActiveRubric()
    {
        Fixture f;
        f.writeRubric("mine.json", namedRubric("Mine"));
        f.writeRubric("other.json", namedRubric("Other"));
        auto library = f.library();
        library->setActiveID("mine");

        // Removing the active rubric has to do four things: take it off the list, move its file,
        // make "builtin" active and store that choice.
        library->remove("mine");
        QCOMPARE(ids(*library), QStringList({ "builtin", "other" }));
        QVERIFY(!QFileInfo::exists(f.folder + "/mine.json"));
        // The files folder inside Trash is where the desktop's Trash layout keeps the moved files
        // themselves.
        QVERIFY(QFileInfo::exists(f.root.path() + "/Trash/files/mine.json"));
        QCOMPARE(library->activeID(), QString("builtin"));
        QCOMPARE(f.stored().toString(), QString("builtin"));

        // Nothing to move: ignored, the list is reloaded all the same.
        f.writeRubric("late.json", namedRubric("Late"));
        library->remove("gone");
        // "late" was written behind the library's back, so its appearance proves that the folder
        // was read again.
        QCOMPARE(ids(*library), QStringList({ "builtin", "late", "other" }));

        // An id reaching outside the folder moves nothing.
        f.writeRubric("../outside.json", namedRubric("Outside"));
        // The file exists one level above the rubric folder, so this call would have something to
        // move if the id were used as a path.
        library->remove("../outside");
        QVERIFY(QFileInfo::exists(f.root.dataRoot() + "/outside.json"));
    }

    void deleteOfTheBuiltinChangesNothing()
    {
        Fixture f;
        f.writeRubric("builtin.json", namedRubric("user file"));
        auto library = f.library();
        QSignalSpy entriesChanged(library.get(), &RubricLibrary::entriesChanged);
        // The id belongs to the built-in rubric even though a user file has the same name. The
        // call returns without a signal and leaves that file in place.
        library->remove("builtin");
        QCOMPARE(entriesChanged.count(), 0);
        QVERIFY(QFileInfo::exists(f.folder + "/builtin.json"));
        QCOMPARE(ids(*library), QStringList({ "builtin", "builtin" }));
    }

    void failedMoveToTrashKeepsTheEntry()
    {
        Fixture f;
        f.writeRubric("mine.json", namedRubric("Mine"));
        // A plain file stands where the Trash folder would be, so moving the rubric cannot
        // succeed.
        writeFile(f.root.path() + "/Trash", "no Trash can be made here");
        auto library = f.library();
        library->remove("mine");
        QCOMPARE(ids(*library), QStringList({ "builtin", "mine" }));
        QVERIFY(QFileInfo::exists(f.folder + "/mine.json"));
        // Makes sure that the file did not land in a "files" folder under the current directory
        // instead.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/files/mine.json"));
    }

    void blankRubric()
    {
        const Rubric r = RubricLibrary::blank();
        QCOMPARE(r.module, QString("New rubric"));
        QCOMPARE(r.bandMarks, Rubric::builtin().bandMarks);
        QVERIFY(r.thresholds.isEmpty());
        QCOMPARE(r.criteria.size(), 1);
        const RubricCriterion &c = r.criteria.first();
        QCOMPARE(c.id, QString("criterion1"));
        QCOMPARE(c.name, QString("New criterion"));
        QCOMPARE(c.weight, 1.0);
        QVERIFY(c.descriptor.isEmpty());
        // contains() is needed because value() returns an empty string for a missing band too. The
        // size check that follows rules out extra bands.
        for (const QString &band : Rubric::bandOrder)
            QVERIFY(c.bands.contains(band) && c.bands.value(band).isEmpty());
        QCOMPARE(c.bands.size(), Rubric::bandOrder.size());

        const Rubric::Validation v = r.validation();
        QVERIFY2(v.errors.isEmpty(), qPrintable(v.errors.join('\n')));
        // A blank rubric can be saved as it is: one criterion with the full weight gives no error.
        // The single warning says that its descriptor and band texts are still empty.
        QCOMPARE(v.warnings.size(), 1);
        QVERIFY(v.warnings.first().contains("New criterion"));
    }

    void newIDsNeverNameAnExistingRubricFile()
    {
        Fixture f;
        // One file that decodes and one that does not (so it is on disk but not listed).
        f.writeRubric("rubric-aaaaaaaa.json", namedRubric("Taken"));
        writeFile(f.folder + "/rubric-bbbbbbbb.json", "not json");
        auto library = f.library();
        QCOMPARE(ids(*library), QStringList({ "builtin", "rubric-aaaaaaaa" }));

        // The id takes the first eight hex digits of the UUID in lower case. The first draw meets
        // a listed rubric, the second a file that is on disk but not listed, and the third is
        // free: C0FFEE12 gives "rubric-c0ffee12".
        const QList<QUuid> draws { QUuid("AAAAAAAA-1111-4111-8111-111111111111"),
            QUuid("BBBBBBBB-2222-4222-8222-222222222222"),
            QUuid("C0FFEE12-3333-4333-8333-333333333333") };
        int drawn = 0;
        const QString id = library->newID([&] { return draws.at(drawn++); });
        QCOMPARE(id, QString("rubric-c0ffee12"));
        // Exactly three draws: both taken ids led to another try, and the drawing stopped at the
        // first free one.
        QCOMPARE(drawn, 3);

        const QString random = library->newID();
        QVERIFY2(QRegularExpression("^rubric-[0-9a-f]{8}$").match(random).hasMatch(),
            qPrintable(random));
    }

    void sharedLibraryLivesOnTheDataRoot()
    {
        // Made before the call of shared() so that the library finds its folder under this root.
        TempDataRoot root;
        RubricLibrary &library = RubricLibrary::shared();
        QCOMPARE(&RubricLibrary::shared(), &library);
        QCOMPARE(library.folder(), root.dataRoot() + "/Rubrics");
        QVERIFY(QFileInfo(library.folder()).isDir());
        // Stores the value although it is already active, and this write is what creates the
        // settings file checked next.
        library.setActiveID("builtin");
        QVERIFY(QFileInfo::exists(m_config.path() + "/Kestova/Kestova.conf"));
    }

private:
    // A member, so the folder lasts for the whole run and is deleted with the test object.
    QTemporaryDir m_config;
};

QTEST_GUILESS_MAIN(TestRubricLibrary)
#include "tst_rubriclibrary.moc"
