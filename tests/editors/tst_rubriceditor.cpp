// The rubric editor on a real library folder: what each state allows, import, export, editing,
// saving, reverting, deleting, and that looking at a rubric never changes it.

#include "rubriceditorview.h"
#include "rubricfiles.h"
#include "rubrictextedit.h"

#include "dialogs.h"
#include "elidingcombobox.h"
#include "screens.h"
#include "tempdataroot.h"
#include "testfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

namespace {

// What the text of an import refusal starts with, up to and including the blank line; the
// particular problem comes after it. import() compares it literally.
const QString formatHint = "Export a rubric first to see the expected format (module, bandMarks, "
                           "criteria[id, name, weight, descriptor, bands], thresholds).\n\n";

// A valid rubric whose weights add up to 0.6 + 0.4 = 100%. Fields not set here keep the values of
// RubricLibrary::blank(). Tests call it a second time to get the expected value, so it must give
// an equal rubric for equal arguments.
Rubric sample(const QString &module = "Final Project")
{
    Rubric r = RubricLibrary::blank();
    r.module = module;
    r.criteria = {
        { "method", "Methodology", 0.6, "How it was done", { { "Good", "Sound" } } },
        { "results", "Results", 0.4, "What came out", { { "Pass", "Some" } } },
    };
    r.thresholds = { { "70-100", "First" }, { "60-69", "Upper second" } };
    return r;
}

// Texts of the labels with this object name, at any depth below the view and whether visible or
// not. QString() is findChildren's own default and takes in labels of any name, which
// bandRangesAndHeadings() uses to find headings.
QStringList texts(QWidget *view, const QString &name)
{
    QStringList result;
    for (QLabel *label : view->findChildren<QLabel *>(name))
        result.append(label->text());
    return result;
}

} // namespace

// Each test gets a fresh temporary folder, and open() fills it with rubric files before building a
// library and a view on it. From there the test types and clicks like a user, then compares three
// places: the view's draft, the library's entries and the files or settings behind them. Dialog
// requests are recorded in m_requests and answered from m_answers, which has to be filled before
// the click that leads to the dialog.
class TestRubricEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDataRoot> m_root;
    // Declared after the folder it works in and before the view that points to it, so destruction
    // runs in the right order even without cleanup().
    std::unique_ptr<RubricLibrary> m_library;
    std::unique_ptr<RubricEditorView> m_view;
    QList<Dialogs::Request> m_requests;
    // A queue, first in, first out. Alerts take an answer as well, so queue them in the order of
    // all requests. When it is empty the request gets a default Answer, which the tests use as
    // "cancelled".
    QList<Dialogs::Answer> m_answers;

    QString folder() const { return m_root->dataRoot() + "/Rubrics"; }
    QString settingsPath() const { return m_root->path() + "/Kestova.conf"; }
    // Each call builds an independent library on the same folder and settings file.
    // editSaveAndReload() uses a second one to see what was really written, without the state held
    // by m_library. The library takes over the QSettings object.
    std::unique_ptr<RubricLibrary> newLibrary() const
    {
        return std::make_unique<RubricLibrary>(
            folder(), std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat));
    }
    // Asks a separate QSettings object instead of m_library, so a choice that only changed the
    // library's own state would not pass.
    QString storedActive() const
    {
        return QSettings(settingsPath(), QSettings::IniFormat).value("activeRubric").toString();
    }

    // A library holding the given files, a view on it showing `selected`.
    RubricEditorView *open(const QMap<QString, Rubric> &files, const QString &active = "builtin",
        const QString &selected = {})
    {
        // The base name of the file is the rubric's id: key "mine" becomes mine.json and is later
        // selected as "mine".
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(folder() + '/' + it.key() + ".json", RubricLibrary::encode(it.value()));
        {
            // The inner block ends this object's life, and with that writes its value out, before
            // the library opens the same settings.
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("activeRubric", active);
        }
        m_library = newLibrary();
        m_view = std::make_unique<RubricEditorView>(m_library.get());
        m_view->resize(1100, 720);
        // Without a name the view stays on whatever it opened with.
        if (!selected.isEmpty())
            m_view->selectRubric(selected);
        return m_view.get();
    }

    // Ends the whole run when the widget is missing, so callers can use the result without a null
    // check. It searches afresh on each call, which matters after a change of pane: a pointer kept
    // from an earlier pane may no longer be the field on show.
    template <typename T> T *child(const QString &name) const
    {
        T *found = m_view->findChild<T *>(name);
        if (!found)
            qFatal("no widget named %s", qPrintable(name));
        return found;
    }
    // The actions live below the New menu, so a test can trigger them without popping it up.
    QAction *action(const QString &name) const
    {
        return child<QMenu>("rubric.newMenu")->findChild<QAction *>(name);
    }
    // Replaces the field's content with real key events instead of setText(), so that the view
    // sees an edit by the user. Everything is selected first, otherwise the keys would add to the
    // old text. Empty text needs the Delete key, since keyClicks() with no characters sends
    // nothing and the old text would stay.
    void type(QWidget *field, const QString &text)
    {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->selectAll();
        else if (auto *edit = qobject_cast<QPlainTextEdit *>(field))
            edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, text);
    }
    // Row 0 is the general pane and criterion i sits at row i + 2: selectRow(3) shows
    // criteria.at(1).
    void selectRow(int row) { child<QListWidget>("rubric.list")->setCurrentRow(row); }
    // Filters the alerts out of all recorded requests and joins title and text with " | ", so that
    // one startsWith() can check the title together with the beginning of the text.
    QStringList alerts() const
    {
        QStringList result;
        for (const Dialogs::Request &r : m_requests) {
            if (r.kind == Dialogs::Request::Kind::alert)
                result.append(r.title + " | " + r.text);
        }
        return result;
    }
    void answer(const Dialogs::Answer &a) { m_answers.append(a); }

private Q_SLOTS:
    void initTestCase()
    {
        // Numbers are typed and compared as text, such as "12.345" and "12.3", so the decimal
        // separator must not depend on the machine.
        QLocale::setDefault(QLocale("en_US"));
        // Installed once for the whole run. It reads the two lists through this object, so
        // clearing them in init() is enough to separate the tests.
        Dialogs::setResponder([this](const Dialogs::Request &request) {
            m_requests.append(request);
            return m_answers.isEmpty() ? Dialogs::Answer {} : m_answers.takeFirst();
        });
    }
    void init()
    {
        m_root = std::make_unique<TempDataRoot>();
        m_requests.clear();
        m_answers.clear();
    }
    void cleanup()
    {
        // The view points to the library and the library works in the temporary folder, so they go
        // in that order.
        m_view.reset();
        m_library.reset();
        m_root.reset();
    }

    // One row for each state, with what every control must show in it. The state's name also
    // steers the set-up in toolbarEnablement(), so a new row may need a branch there.
    void toolbarEnablement_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<bool>("use");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("editable"); // panes usable, sidebar bar, Save and Revert shown
        QTest::addColumn<bool>("revert");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("hint");
        // state picker use new delete banner editable revert save hint
        QTest::newRow("built-in") << "built-in" << true << true << true << false << true << false
                                  << false << false << false;
        QTest::newRow("clean") << "clean" << true << true << true << true << false << true << false
                               << false << true;
        // Unsaved edits lock whatever would leave the draft: the picker, New and "Use for
        // marking". Delete stays on, as it discards the rubric together with its edits.
        QTest::newRow("changed") << "changed" << false << false << false << true << false << true
                                 << true << true << true;
        // An emptied name is a change and an error at once: Revert is offered, Save is not, and
        // the hint is gone.
        QTest::newRow("with errors") << "with errors" << false << false << false << true << false
                                     << true << true << false << false;
    }
    void toolbarEnablement()
    {
        QFETCH(QString, state);
        QFETCH(bool, picker);
        QFETCH(bool, use);
        QFETCH(bool, create);
        QFETCH(bool, remove);
        QFETCH(bool, banner);
        QFETCH(bool, editable);
        QFETCH(bool, revert);
        QFETCH(bool, save);
        QFETCH(bool, hint);

        Rubric mine = sample();
        for (RubricCriterion &c : mine.criteria)
            c.descriptor = "described"; // no warnings, so the hint can show
        for (const QString &band : Rubric::bandOrder)
            mine.bandMarks.insert(band, "0-100");
        // Another rubric is active, so "Use for marking" is offered rather than its label.
        RubricEditorView *view = open({ { "mine", mine }, { "other", sample("Other") } }, "other",
            state == "built-in" ? "builtin" : "mine");
        if (state == "changed")
            type(child<QLineEdit>("rubric.module"), "Edited");
        if (state == "with errors")
            type(child<QLineEdit>("rubric.module"), "");

        QCOMPARE(view->dirty(), state == "changed" || state == "with errors");
        QCOMPARE(view->readOnly(), state == "built-in");
        auto *pickerBox = child<QComboBox>("rubric.picker");
        QCOMPARE(pickerBox->isEnabled(), picker);
        QCOMPARE(pickerBox->toolTip(),
            picker ? QString() : QString("Save or revert your changes first."));
        // isVisibleTo() asks whether the widget would show if the view did. The view is not shown
        // in this test, so isVisible() would be false for everything.
        QVERIFY(child<QPushButton>("rubric.use")->isVisibleTo(view));
        QVERIFY(!child<QWidget>("rubric.inUse")->isVisibleTo(view));
        QCOMPARE(child<QPushButton>("rubric.use")->isEnabled(), use);
        QCOMPARE(child<QToolButton>("rubric.new")->isEnabled(), create);
        QVERIFY(child<QPushButton>("rubric.export")->isEnabled());
        QCOMPARE(child<QPushButton>("rubric.delete")->isEnabled(), remove);
        QCOMPARE(child<QWidget>("rubric.banner")->isVisibleTo(view), banner);
        QCOMPARE(child<QScrollArea>("rubric.scroll")->isEnabled(), editable);
        QCOMPARE(child<QToolButton>("rubric.add")->isVisibleTo(view), editable);
        // The sidebar list stays usable in all four states, so a read-only rubric can still be
        // browsed pane by pane.
        QVERIFY(child<QListWidget>("rubric.list")->isEnabled());
        QCOMPARE(child<QPushButton>("rubric.revert")->isVisibleTo(view), editable);
        QCOMPARE(child<QPushButton>("rubric.save")->isVisibleTo(view), editable);
        // For the built-in rubric both buttons are hidden, and whether they are enabled then means
        // nothing.
        if (editable) {
            QCOMPARE(child<QPushButton>("rubric.revert")->isEnabled(), revert);
            QCOMPARE(child<QPushButton>("rubric.save")->isEnabled(), save);
        }
        // The label has to be absent, not just hidden, when no hint is due.
        QCOMPARE(view->findChild<QLabel *>("rubric.hint") != nullptr, hint);
        if (state == "with errors")
            QCOMPARE(texts(view, "rubric.error"), QStringList { "Give the rubric a name." });
    }

    void pickerTextsAndUseForMarking()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "builtin", "mine");
        auto *picker = child<QComboBox>("rubric.picker");
        QCOMPARE(picker->count(), 2);
        // The built-in rubric comes first, and the mark for the active rubric is part of the
        // item's text. The mark follows the active rubric, not the selected one: here index 1 is
        // current while index 0 carries it.
        QCOMPARE(picker->itemText(0), Rubric::builtin().module + " (built-in)  \u2713 in use");
        QCOMPARE(picker->itemText(1), QString("Final Project"));
        QCOMPARE(picker->currentIndex(), 1);

        child<QPushButton>("rubric.use")->click();
        QCOMPARE(m_library->activeID(), QString("mine"));
        QCOMPARE(storedActive(), QString("mine"));
        QCOMPARE(picker->itemText(1), QString("Final Project  \u2713 in use"));
        QVERIFY(child<QWidget>("rubric.inUse")->isVisibleTo(view));
        QVERIFY(!child<QPushButton>("rubric.use")->isVisibleTo(view));

        // Choosing the built-in rubric in the picker loads it, on its general pane.
        selectRow(2);
        picker->setCurrentIndex(0);
        // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the
        // user, so the test sends it by hand. The index is set first so that the box and the
        // signal agree.
        Q_EMIT picker->activated(0);
        QCOMPARE(view->selectedID(), QString("builtin"));
        QCOMPARE(view->draft(), Rubric::builtin());
        QCOMPARE(view->selection(), RubricEditorView::Pane::general());
    }

    void createBlankAndDuplicate()
    {
        RubricEditorView *view = open({});
        // Short, so that the wait for the message to vanish below does not hold up the run.
        view->setFlashDuration(std::chrono::milliseconds(150));
        action("rubric.newBlank")->trigger();
        // A new rubric's id is random: the form is checked, not the value.
        const QRegularExpression idForm("^rubric-[0-9a-f]{8}$");
        QVERIFY2(idForm.match(view->selectedID()).hasMatch(), qPrintable(view->selectedID()));
        QCOMPARE(view->draft(), RubricLibrary::blank());
        QCOMPARE(view->selection(), RubricEditorView::Pane::general());
        QCOMPARE(view->messageText(),
            QString("Created — edit it, then Save. Press \"Use for marking\" to examine with it."));
        QCOMPARE(texts(view, "rubric.message"), QStringList { view->messageText() });
        QTRY_VERIFY(!view->message());

        // The sidebar of a blank rubric.
        auto *list = child<QListWidget>("rubric.list");
        // Two rows stand before the criteria, so a single criterion makes three.
        QCOMPARE(list->count(), 3);
        // The rows are drawn by item widgets, so a row's name is read from its accessible text.
        QCOMPARE(list->item(2)->data(Qt::AccessibleTextRole).toString(), QString("New criterion"));
        QCOMPARE(child<QLabel>("rubric.total")->text(), QString("Total 100%"));

        const QString blankID = view->selectedID();
        type(child<QLineEdit>("rubric.module"), "Final Project");
        // Saved before duplicating, because a changed draft switches New off.
        view->save();
        action("rubric.duplicate")->trigger();
        QVERIFY(view->selectedID() != blankID);
        QCOMPARE(view->draft().module, QString("Final Project (my copy)"));
        // The built-in rubric, the saved one and its copy.
        QCOMPARE(m_library->entries().size(), 3);

        // The banner's button duplicates the built-in rubric.
        view->selectRubric("builtin");
        child<QPushButton>("rubric.duplicateToEdit")->click();
        QCOMPARE(view->draft().module, Rubric::builtin().module + " (my copy)");
        QVERIFY(!view->readOnly());
        QVERIFY(alerts().isEmpty());
    }

    // The damaged files are made from one good encoding with a single thing altered, so a refusal
    // can have one cause only. The replacements look for the encoder's exact spelling, including
    // the blank in "weight": 0.6. If that layout changes, replace() finds nothing, the file stays
    // good and the row fails.
    void import_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem"); // empty: imported
        const QByteArray good = RubricLibrary::encode(sample("Imported"));
        QByteArray noThresholds = good;
        // Renaming the key leaves valid JSON, so the refusal must come from the check for required
        // keys.
        noThresholds.replace("\"thresholds\"", "\"thresholdz\"");
        QByteArray wrongType = good;
        wrongType.replace("\"weight\": 0.6", "\"weight\": \"0.6\"");
        QByteArray badUtf8 = good;
        // The bytes 0xff and 0xfe do not occur in UTF-8 at all.
        badUtf8.replace("Imported", "Import\xff\xfe");
        QByteArray huge = good;
        // Blanks after the value are legal in JSON, so size is the only reason to refuse this
        // file. The padding alone is one byte over the limit, whatever the length of the rubric
        // before it.
        huge.append(QByteArray(int(RubricFiles::maxImportBytes) + 1, ' '));

        QTest::newRow("good") << good << "";
        QTest::newRow("missing thresholds") << noThresholds << "thresholds: missing required key";
        QTest::newRow("not JSON") << QByteArray("module: x") << "not valid JSON";
        QTest::newRow("wrong type") << wrongType << "weight: expected a number";
        QTest::newRow("array") << QByteArray("[1, 2]") << "expected an object";
        QTest::newRow("invalid UTF-8") << badUtf8 << "The file is not UTF-8 text.";
        QTest::newRow("huge") << huge << "The file is larger than 4 MB.";
        QTest::newRow("empty") << QByteArray() << "not valid JSON";
    }
    void import()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        RubricEditorView *view = open({ { "mine", sample() } }, "mine", "mine");
        const QString path = m_root->path() + "/in/file.json";
        writeFile(path, bytes);
        // Kept so that a refused file can be shown to leave the library's entries exactly as they
        // were.
        const QList<RubricLibrary::Entry> before = m_library->entries();

        answer({ true, { path } });
        action("rubric.import")->trigger();
        QCOMPARE(m_requests.first().kind, Dialogs::Request::Kind::openFiles);
        QCOMPARE(m_requests.first().nameFilters, QStringList { "JSON files (*.json)" });

        if (problem.isEmpty()) {
            QVERIFY(alerts().isEmpty());
            // The built-in rubric, "mine" and the imported one.
            QCOMPARE(m_library->entries().size(), 3);
            // An import gets an id of its own and does not take over the file's name, here "file".
            QVERIFY(view->selectedID().startsWith("rubric-"));
            QCOMPARE(view->draft(), sample("Imported"));
            QCOMPARE(m_library->entry(view->selectedID())->rubric, sample("Imported"));
            return;
        }
        const QStringList shown = alerts();
        QCOMPARE(shown.size(), 1);
        // The left part comes from alerts(): title, " | ", then the text, which opens with the
        // format hint and only later names the problem.
        QVERIFY2(shown.first().startsWith("That file is not a Kestova rubric. | " + formatHint),
            qPrintable(shown.first()));
        QVERIFY2(shown.first().contains(problem), qPrintable(shown.first()));
        QCOMPARE(m_library->entries(), before);
        QCOMPARE(view->selectedID(), QString("mine"));
        QCOMPARE(view->draft(), sample());
        // The refused file lies in "in", outside the library's folder, so a second name here would
        // mean that it had been copied before it was checked.
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList { "mine.json" });
    }

    void importEdgeCases()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "mine", "mine");
        // Cancelled: nothing at all.
        action("rubric.import")->trigger();
        // Just the file dialog: no alert follows a cancelled choice.
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_library->entries().size(), 2);

        // A file that vanished before it was read.
        answer({ true, { m_root->path() + "/gone.json" } });
        action("rubric.import")->trigger();
        QCOMPARE(alerts().size(), 1);
        QVERIFY(alerts().first().contains("could not be read"));

        // A rubric without weighted criteria imports, but cannot be used for marking.
        Rubric gates = sample("Gates only");
        // With weight 0 throughout, the criteria are all gates and there is nothing to compute a
        // mark from.
        for (RubricCriterion &c : gates.criteria)
            c.weight = 0;
        const QString path = m_root->path() + "/gates.json";
        writeFile(path, RubricLibrary::encode(gates));
        answer({ true, { path } });
        action("rubric.import")->trigger();
        QCOMPARE(view->draft(), gates);
        // An import is stored at once, so the view starts out clean even though the rubric has an
        // error.
        QVERIFY(!view->dirty());
        auto *use = child<QPushButton>("rubric.use");
        QVERIFY(use->isVisibleTo(view));
        // The button stays in sight but off, with the reason as its tool tip. The same sentence
        // appears among the errors.
        QVERIFY(!use->isEnabled());
        QCOMPARE(use->toolTip(), QString("At least one criterion needs a weight above 0%."));
        QVERIFY(texts(view, "rubric.error")
                    .contains("At least one criterion needs a weight above 0%."));
        QCOMPARE(child<QLabel>("rubric.total")->text(), QString("Total 0%"));
    }

    void exportRoundTrip()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "builtin", "mine");
        // Left unsaved on purpose: the export must hold the draft, not the stored rubric. The
        // slash is there for the suggested file name, where it cannot stand.
        type(child<QLineEdit>("rubric.module"), "A/B test");
        QVERIFY(view->dirty());
        const QString out = m_root->path() + "/out/exported.json";
        QDir().mkpath(m_root->path() + "/out");
        answer({ true, { out } });
        child<QPushButton>("rubric.export")->click();
        const Dialogs::Request asked = m_requests.first();
        QCOMPARE(asked.kind, Dialogs::Request::Kind::saveFile);
        // The suggestion arrives as a full path in the request's directory. The slash becomes "-"
        // in the file name only; the content keeps "A/B test".
        QCOMPARE(QFileInfo(asked.directory).fileName(), QString("A-B test.json"));
        QCOMPARE(readFile(out), RubricLibrary::encode(view->draft()));
        QVERIFY(readFile(out).contains("\"A/B test\""));
        // Export leaves the library and the view as they were.
        QVERIFY(view->dirty());
        QCOMPARE(m_library->entry("mine")->rubric, sample());

        // Copied now, because the view's draft is replaced by the steps below.
        const Rubric exported = view->draft();
        view->load();
        answer({ true, { out } });
        action("rubric.import")->trigger();
        QCOMPARE(m_library->entry(view->selectedID())->rubric, exported);
        QVERIFY(alerts().isEmpty());

        // The built-in rubric exports too; an unwritable place is reported.
        view->selectRubric("builtin");
        // An existing folder is given as the target file, so writing must fail.
        answer({ true, { m_root->path() + "/out" } });
        child<QPushButton>("rubric.export")->click();
        QCOMPARE(alerts().size(), 1);
        QVERIFY(alerts().first().startsWith("The rubric could not be exported. | "));
        QCOMPARE(m_requests.size(), 4); // save, open, save, alert
        // Index 2 is the second save dialog; the alert that follows it is index 3. The built-in
        // name goes through the same replacement of slashes.
        QCOMPARE(QFileInfo(m_requests.at(2).directory).fileName(),
            QString(Rubric::builtin().module).replace('/', '-') + ".json");
    }

    void editSaveAndReload()
    {
        RubricEditorView *view = open({});
        action("rubric.newBlank")->trigger();
        const QString id = view->selectedID();
        auto *add = child<QToolButton>("rubric.add");
        auto *up = child<QToolButton>("rubric.up");
        auto *down = child<QToolButton>("rubric.down");
        auto *remove = child<QToolButton>("rubric.remove");
        // A blank rubric opens on its general pane with one criterion in the list, so there is
        // nothing to move or remove.
        QVERIFY(!remove->isEnabled() && !up->isEnabled() && !down->isEnabled());

        add->click();
        QCOMPARE(view->selection(), RubricEditorView::Pane::criterion(1));
        QCOMPARE(view->draft().criteria.at(1).id, QString("criterion2"));
        // The blank rubric's criterion has 100% and an added one starts with 10%. A total other
        // than 100% is shown as it is, not scaled.
        QCOMPARE(child<QLabel>("rubric.total")->text(), QString("Total 110%"));
        // The new criterion is selected and last, so it can only move up.
        QVERIFY(!down->isEnabled() && up->isEnabled());
        type(child<QLineEdit>("rubric.name"), "Second");
        add->click();
        type(child<QLineEdit>("rubric.name"), "Third");
        up->click(); // criterion1, criterion3, criterion2
        // The selection moves with the criterion, from position 2 to 1, so a second click would
        // move the same one again.
        QCOMPARE(view->selection(), RubricEditorView::Pane::criterion(1));
        QCOMPARE(child<QLineEdit>("rubric.name")->text(), QString("Third"));

        selectRow(2); // criterion1
        // With criterion2 and its 10% gone, 50 here and 50 for criterion3 bring the total to 100%.
        type(child<QLineEdit>("rubric.weight"), "50");
        selectRow(4); // criterion2
        remove->click();
        // No neighbour is selected after a removal; the view returns to the general pane.
        QCOMPARE(view->selection(), RubricEditorView::Pane::general());
        selectRow(3); // criterion3
        type(child<QLineEdit>("rubric.weight"), "50");
        type(child<QLineEdit>("rubric.id"), "third");
        type(child<RubricTextEdit>("rubric.descriptor"), "What the third is");
        type(child<RubricTextEdit>("rubric.bandText:Good"), "Good work");
        // Thresholds are edited on the general pane. The number at the end of a field's name is
        // the threshold's position, and a blank rubric has none, so the added one is 0.
        selectRow(0);
        child<QPushButton>("rubric.addThreshold")->click();
        type(child<QLineEdit>("rubric.thresholdRange:0"), "70-100");
        type(child<RubricTextEdit>("rubric.thresholdMeaning:0"), "First");

        QVERIFY(view->dirty());
        QCOMPARE(child<QLabel>("rubric.total")->text(), QString("Total 100%"));
        auto *save = child<QPushButton>("rubric.save");
        QVERIFY(save->isEnabled());
        save->click();
        QVERIFY(!view->dirty());
        QCOMPARE(view->messageText(), QString("Saved."));

        // A second library has to read the file, so equality with the draft covers both writing
        // and reading.
        const auto reloaded = newLibrary();
        const Rubric stored = reloaded->entry(id)->rubric;
        QCOMPARE(stored, view->draft());
        QCOMPARE(stored.criteria.size(), 2);
        // The field takes percent and the rubric holds a fraction: 50 is stored as 0.5.
        QCOMPARE(stored.criteria.at(0).weight, 0.5);
        QCOMPARE(stored.criteria.at(1).id, QString("third"));
        QCOMPARE(stored.criteria.at(1).name, QString("Third"));
        QCOMPARE(stored.criteria.at(1).bands.value("Good"), QString("Good work"));
        QCOMPARE(stored.thresholds, QList<Rubric::Threshold>({ { "70-100", "First" } }));
    }

    void weightField()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "mine", "mine");
        selectRow(2);
        auto *weight = child<QLineEdit>("rubric.weight");
        QCOMPARE(weight->placeholderText(), QString("0"));
        type(weight, "12.345");
        // The draft follows while typing, before Return is pressed: 12.345% is 0.12345.
        QCOMPARE(view->draft().criteria.at(0).weight, 0.12345);
        QTest::keyClick(weight, Qt::Key_Return);
        // Finishing the edit shows one decimal, but the draft keeps all of them. Reading the
        // weight back from the shown text would turn 0.12345 into 0.123.
        QCOMPARE(weight->text(), QString("12.3"));
        QCOMPARE(view->draft().criteria.at(0).weight, 0.12345);
        auto *list = child<QListWidget>("rubric.list");
        // The weight is a label inside the row's item widget, so it has to be fetched from there
        // and not from the item.
        const auto rowWeight = [list](int row) {
            return list->itemWidget(list->item(row))
                ->findChild<QLabel *>("rubric.rowWeight")
                ->text();
        };
        QCOMPARE(rowWeight(2), QString("12.3%"));

        type(weight, "-5");
        // A negative weight is held at 0, and 0 is shown as "gate" in the sidebar instead of "0%".
        QCOMPARE(view->draft().criteria.at(0).weight, 0.0);
        QCOMPARE(rowWeight(2), QString("gate"));
        // Text that is not a number leaves the weight alone, and the field shows it again.
        type(weight, "abc");
        QCOMPARE(view->draft().criteria.at(0).weight, 0.0);
        QTest::keyClick(weight, Qt::Key_Return);
        QCOMPARE(weight->text(), QString("0"));

        type(child<QLineEdit>("rubric.name"), "");
        QCOMPARE(list->item(2)->data(Qt::AccessibleTextRole).toString(), QString("(unnamed)"));
    }

    void bandRangesAndHeadings()
    {
        Rubric r = sample();
        // An absent range and an empty one are different values. Absent gives the heading "Good
        // (?)", a typed range "Good  (60-69)" and an emptied field "Good  ()". Since the file
        // started without the entry, ending with an empty one still counts as a change.
        r.bandMarks.remove("Good");
        RubricEditorView *view = open({ { "mine", r } }, "mine", "mine");
        selectRow(2);
        QVERIFY(texts(view, QString()).contains("Good  (?)"));
        selectRow(0);
        auto *good = child<QLineEdit>("rubric.band:Good");
        QCOMPARE(good->placeholderText(), QString("e.g. 60-69"));
        type(good, "60-69");
        selectRow(2);
        QVERIFY(texts(view, QString()).contains("Good  (60-69)"));
        selectRow(0);
        type(child<QLineEdit>("rubric.band:Good"), "");
        // Emptied, the band stays with the empty text: still a change.
        QVERIFY(view->draft().bandMarks.contains("Good"));
        QCOMPARE(view->draft().bandMarks.value("Good"), QString());
        QVERIFY(view->dirty());
        selectRow(2);
        QVERIFY(texts(view, QString()).contains("Good  ()"));
    }

    void revert()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "mine", "mine");
        selectRow(3);
        type(child<QLineEdit>("rubric.name"), "Changed");
        child<QToolButton>("rubric.add")->click();
        // A message on show has to go with the revert as well. The field edit and the added
        // criterion before it make sure that both kinds of change are undone.
        view->flash("Note");
        QVERIFY(view->dirty());
        child<QPushButton>("rubric.revert")->click();
        QVERIFY(!view->dirty());
        QCOMPARE(view->draft(), sample());
        QCOMPARE(view->selection(), RubricEditorView::Pane::general());
        QVERIFY(!view->message());
        QVERIFY(!child<QPushButton>("rubric.revert")->isEnabled());
    }

    void browsingLeavesTheDraftUnchanged_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("built-in") << "builtin";
        QTest::newRow("user") << "odd";
    }
    // Walks twice through every row and every field without typing. A control that writes back a
    // rounded or completed value would make the draft differ from the one first shown; the second
    // pass catches a change that only appears on returning to a pane.
    void browsingLeavesTheDraftUnchanged()
    {
        QFETCH(QString, id);
        // Values a control could round or fill in: a weight of five decimals, a gate, a name of
        // blanks, absent band ranges and band texts, a multi-line threshold.
        Rubric odd;
        odd.module = "Odd";
        odd.bandMarks = { { "Pass", "40-49" } };
        odd.criteria
            = { { "a", "  ", 0.12345, "", {} }, { "b", "Gate", -0.2, "x", { { "Good", "" } } },
                  { "c", "", 1e-9, "", { { "Weird band", "kept" } } } };
        odd.thresholds = { { "", "line one\nline two\nthree\nfour\nfive" } };
        // A band name put in after the rest, which must survive browsing like the others.
        odd.bandMarks.insert("Unlisted", "1-2");
        RubricEditorView *view = open({ { "odd", odd } }, "builtin", id);
        const Rubric shown = view->draft();
        // Fields only take the focus properly in a window that is on screen.
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));

        auto *list = child<QListWidget>("rubric.list");
        for (int pass = 0; pass < 2; ++pass) {
            for (int row = 0; row < list->count(); ++row) {
                list->setCurrentRow(row);
                QApplication::processEvents();
                // Focus walks through every control of the pane, finishing each edit.
                for (QLineEdit *field : m_view->findChildren<QLineEdit *>()) {
                    field->setFocus();
                    // Sent by hand, so that whatever runs at the end of an edit runs for each
                    // field even though its text was not touched.
                    Q_EMIT field->editingFinished();
                }
                for (RubricTextEdit *edit : m_view->findChildren<RubricTextEdit *>())
                    edit->setFocus();
                if (id == "builtin") {
                    // isEnabled() also answers false when a parent is disabled, so switching off
                    // the scroll area that holds the panes is enough.
                    for (QLineEdit *field : m_view->findChildren<QLineEdit *>())
                        QVERIFY(!field->isEnabled());
                }
            }
        }
        QCOMPARE(view->draft(), shown);
        QVERIFY(!view->dirty());
        QVERIFY(child<QToolButton>("rubric.new")->isEnabled() || id == "builtin");
    }

    void deleting()
    {
        RubricEditorView *view
            = open({ { "mine", sample() }, { "other", sample("Other") } }, "mine", "other");
        // Cancelled: nothing.
        child<QPushButton>("rubric.delete")->click();
        // No answer was queued, so the confirmation counts as refused and the library below still
        // has its three entries.
        const Dialogs::Request asked = m_requests.last();
        QCOMPARE(asked.kind, Dialogs::Request::Kind::confirm);
        QCOMPARE(asked.title, QString("Move this rubric to the Trash?"));
        QCOMPARE(asked.text,
            QString("Sessions already marked with it keep their own copy, so their results are "
                    "not affected."));
        QCOMPARE(asked.action, QString("Move to Trash"));
        QCOMPARE(m_library->entries().size(), 3);

        // A rubric that is not active: the active one is selected. A dirty draft goes with it.
        type(child<QLineEdit>("rubric.module"), "Unsaved");
        // Accepted, with no files, since a confirmation does not return any.
        answer({ true, {} });
        child<QPushButton>("rubric.delete")->click();
        QVERIFY(!m_library->entry("other"));
        // The selection falls back to the active rubric "mine", and the unsaved name typed above
        // does not hold up the deletion.
        QCOMPARE(view->selectedID(), QString("mine"));
        QCOMPARE(view->draft(), sample());

        // The active rubric: the built-in one becomes active and is selected.
        answer({ true, {} });
        child<QPushButton>("rubric.delete")->click();
        // With the active rubric gone the built-in one takes over, both in the library and in the
        // settings. It cannot be deleted itself, so the chain ends here.
        QCOMPARE(m_library->activeID(), QString("builtin"));
        QCOMPARE(storedActive(), QString("builtin"));
        QCOMPARE(view->selectedID(), QString("builtin"));
        QCOMPARE(view->draft(), Rubric::builtin());
        QVERIFY(!child<QPushButton>("rubric.delete")->isEnabled());
        QVERIFY(QDir(folder()).entryList(QDir::Files).isEmpty());
    }

    void failedSaveKeepsTheDraft()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "mine", "mine");
        type(child<QLineEdit>("rubric.module"), "Changed");
        view->flash("Note");
        // A folder where the file should be: the atomic write cannot replace it.
        QFile::remove(folder() + "/mine.json");
        QDir().mkpath(folder() + "/mine.json");
        child<QPushButton>("rubric.save")->click();
        QCOMPARE(alerts().size(), 1);
        QVERIFY(alerts().first().startsWith("The rubric could not be saved. | "));
        // The older note must not stay beside a failed save, where it could be taken for its
        // result.
        QVERIFY(!view->message());
        QVERIFY(view->dirty());
        // The typed text is still there and still counts as changed, so the save can be tried
        // again.
        QCOMPARE(view->draft().module, QString("Changed"));
    }

    // The checks fall between two timers, so the waits belong together. The first message starts
    // at 0 and ends at 300 ms, the second starts at about 100 and ends at 400, and the check comes
    // at about 350. Changing the duration or one wait means working out the others again.
    void flashTimers()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "mine", "mine");
        view->setFlashDuration(std::chrono::milliseconds(300));
        type(child<QLineEdit>("rubric.module"), "One");
        view->save();
        QTest::qWait(100);
        type(child<QLineEdit>("rubric.module"), "Two");
        view->save();
        QCOMPARE(view->messageText(), QString("Saved."));
        // Gone when the first save's timer ends, not the second's.
        QTest::qWait(250);
        QVERIFY(!view->message());

        view->flash("First");
        QTest::qWait(100);
        view->flash("Second");
        QTest::qWait(250);
        // The opposite of the two saves above: here the end of the first timer leaves the second
        // message standing until its own time is up.
        QCOMPARE(view->messageText(), QString("Second"));
        QTRY_VERIFY(!view->message());
    }

    void saveShortcut()
    {
        RubricEditorView *view = open({ { "mine", sample() } }, "mine", "mine");
        view->show();
        // Keyboard shortcuts are delivered in the active window only, so being shown is not
        // enough.
        QApplication::setActiveWindow(view);
        QVERIFY(QTest::qWaitForWindowActive(view));
        const QByteArray before = readFile(folder() + "/mine.json");

        // Without a name Save is disabled, and the shortcut must respect that: the file is
        // compared byte for byte.
        type(child<QLineEdit>("rubric.module"), "");
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        // A shortcut clicks its button after a short animation.
        QTest::qWait(300);
        QCOMPARE(readFile(folder() + "/mine.json"), before);

        type(child<QLineEdit>("rubric.module"), "By shortcut");
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        // Tried repeatedly, because the click behind the shortcut arrives a moment later.
        QTRY_COMPARE(m_library->entry("mine")->rubric.module, QString("By shortcut"));
        QVERIFY(!view->dirty());
    }

    // At a larger font, and narrower, the picker still ends in "✓ in use" (not "✓ in us").
    void pickerKeepsItsMarksAtALargerFont_data()
    {
        // 0 points stands for the font as it is; the test only sets a font for larger values.
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("width");
        QTest::newRow("usual") << 0.0 << 1100;
        QTest::newRow("larger font") << 15.0 << 1100;
        QTest::newRow("larger font, narrow window") << 15.0 << 760;
    }
    void pickerKeepsItsMarksAtALargerFont()
    {
        QFETCH(qreal, points);
        QFETCH(int, width);
        const QFont usual = QApplication::font();
        // Back to the usual font however the case ends, for the cases after it.
        const auto restore = qScopeGuard([&] {
            m_view.reset();
            QApplication::setFont(usual);
        });
        if (points > 0) {
            QFont larger = usual;
            larger.setPointSizeF(points);
            // Set before open(), so that the view is built and measured with the larger font.
            QApplication::setFont(larger);
        }
        RubricEditorView *view = open({}, "builtin");
        view->resize(width, 720);
        Screens::settle(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // shownText() belongs to ElidingComboBox, so the general type is not enough here.
        auto *picker = qobject_cast<ElidingComboBox *>(child<QComboBox>("rubric.picker"));
        QVERIFY(picker);
        const QString full = picker->currentText();
        QVERIFY(full.endsWith(" (built-in)  \u2713 in use"));
        // currentText() is the whole text, shownText() what fits into the box. The name's
        // beginning and the marks at the end must both survive, so any shortening has to fall in
        // between.
        const QString shown = picker->shownText();
        QVERIFY2(shown.endsWith(" (built-in)  \u2713 in use"), qPrintable(shown));
        QVERIFY2(shown.startsWith("5PRJX0"), qPrintable(shown));
        // The tool tip gives the whole text when something was cut, and is empty when nothing was.
        QCOMPARE(picker->toolTip(), shown == full ? QString() : full);
        // The width is part of the picture's name, so the cases with 1100 and 760 do not overwrite
        // each other.
        if (points > 0)
            QVERIFY(Screens::save(view, QStringLiteral("rubric-editor-large-font-%1").arg(width)));
    }

    void screenshots()
    {
        RubricEditorView *view = open({}, "builtin");
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(Screens::save(view, "rubric-editor-builtin"));

        // Several problems at once for one picture: no name, an id with a blank and capitals, the
        // id "method" used twice, a range with a long dash, and weights of 0.6 + 0.4 + 0.1 + 0.2 =
        // 130%.
        Rubric broken = sample("");
        broken.criteria.append({ "Bad ID", "", 0.1, "", {} });
        broken.criteria.append({ "method", "Methodology again", 0.2, "", {} });
        broken.bandMarks.insert("Pass", "40–49");
        view->close();
        view = open({ { "broken", broken } }, "builtin", "broken");
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(Screens::save(view, "rubric-editor-errors"));
        selectRow(2);
        type(child<QLineEdit>("rubric.weight"), "55");
        QApplication::processEvents();
        // With room to spare the picker takes its full width, edited or not.
        auto *picker = child<QComboBox>("rubric.picker");
        // The layout may need a few more rounds of events to settle, so the width is polled.
        QTRY_COMPARE(picker->width(), picker->maximumWidth());
        QVERIFY(Screens::save(view, "rubric-editor-criterion"));
    }
};

int main(int argc, char **argv)
{
    // Read by QApplication as it starts, so setting it afterwards would have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestRubricEditor test;
    // QTEST_MAIN would do this by itself; a hand-written main() has to tell Qt Test where the
    // source lies, which it uses to find test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rubriceditor.moc"
