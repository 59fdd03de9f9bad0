// The knowledge-base tab: the list with sizes and symbols, adding (a file of the same name
// replaces the old one), removing only after the student agrees, reloading, the folder and
// reveal through the desktop seam, and the token estimate in whole thousands.

#include "desktop.h"
#include "dialogs.h"
#include "knowledgebase.h"
#include "knowledgebasetab.h"
#include "screens.h"
#include "settingsrig.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Reads one column of the top-level rows from top to bottom, so a comparison checks the sort order
// as well as the contents. The role lets the same loop fetch the symbol names kept under
// KnowledgeBaseTab::symbolRole.
QStringList column(const QTreeWidget *list, int index, int role = Qt::DisplayRole)
{
    QStringList values;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        values.append(list->topLevelItem(i)->data(index, role).toString());
    return values;
}

// Names of the files in the trash below the given data home. A removal that simply erased the file
// would leave this list empty, which is how removeAsksFirst() tells the two apart.
QStringList trashed(const QString &dataHome)
{
    return QDir(dataHome + "/Trash/files").entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

// The tests work the tab through widgets and actions found by object name. Dialogs and desktop
// calls end in two lambdas that note the request in a list, so a test can check what was asked, in
// which order, without a real dialog or file manager.
class TestKnowledgeBaseTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsRig> rig;
    // Borrowed from the rig, so it is valid only until rig.reset().
    KnowledgeBase *kb = nullptr;
    std::unique_ptr<KnowledgeBaseTab> tab;
    QList<Dialogs::Request> requests;
    QList<Desktop::Action> actions;
    // Handed to each dialog request as it stands at that moment. It is not used up: a test changes
    // it between clicks.
    Dialogs::Answer answer;

    QTreeWidget *list() const { return tab->findChild<QTreeWidget *>("kb.list"); }
    QString tokens() const { return tab->findChild<QLabel *>("kb.tokens")->text(); }

    // Makes the row current, which is what the row actions work on. Exactly one row must match, so
    // a duplicate entry fails here too.
    void select(const QString &name)
    {
        const auto found = list()->findItems(name, Qt::MatchExactly, 0);
        QVERIFY2(found.size() == 1, qPrintable(name));
        list()->setCurrentItem(found.first());
    }

    // Fires the action directly instead of opening a menu. A disabled action ignores trigger(), so
    // a step that expects nothing to happen holds for a disabled action as well as for a handler
    // that returns early.
    void trigger(const char *name)
    {
        auto *action = list()->findChild<QAction *>(name);
        QVERIFY2(action, name);
        QVERIFY(list()->actions().contains(action)); // offered in the row's context menu
        action->trigger();
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<SettingsRig>();
        QVERIFY(rig->isValid());
        kb = rig->kb.get();
        // Start from an empty folder, whatever the seed holds.
        for (const QString &file : kb->files())
            QVERIFY(QFile::remove(file));
        // The knowledge base must forget the deleted files before the tab is built on it.
        kb->reload();
        tab = std::make_unique<KnowledgeBaseTab>(kb);
        tab->resize(620, 480);
        tab->show();
        requests.clear();
        actions.clear();
        answer = {};
        Dialogs::setResponder([this](const Dialogs::Request &request) {
            requests.append(request);
            return answer;
        });
        Desktop::setRecorder([this](const Desktop::Action &action) { actions.append(action); });
    }

    void cleanup()
    {
        // Both lambdas hold this object, so they are taken out first. The tab goes before the rig
        // because it was given a raw pointer to the rig's knowledge base.
        Dialogs::setResponder({});
        Desktop::setRecorder({});
        tab.reset();
        rig.reset();
    }

    void listAndTokens()
    {
        QCOMPARE(list()->topLevelItemCount(), 0);
        QCOMPARE(tokens(), QStringLiteral("\u2248 0k tokens"));
        // The empty list says what belongs in it, whole, inside the list.
        FIND_NAMED(QLabel, empty, tab, "kb.empty");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), KnowledgeBaseTab::emptyText());
        QVERIFY(list()->viewport()->rect().contains(empty->geometry()));
        // heightForWidth() is the height the wrapped text needs at the current width; a smaller
        // label would cut off its last lines.
        QVERIFY(empty->height() >= empty->heightForWidth(empty->width()));
        QVERIFY(Screens::save(tab.get(), "settings-knowledgebase-empty"));

        // The three listed files hold 2000 + 1000 + 996 = 3996 bytes, which at four bytes a token
        // makes 999. The four bytes of data.csv would make it 1000 and show 1k, so the estimate
        // also proves that the file is left out.
        writeFile(kb->folder() + "/Report.PDF", QByteArray(2000, 'r'));
        writeFile(kb->folder() + "/deck.pdf", QByteArray(1000, 'd'));
        writeFile(kb->folder() + "/notes.md", QByteArray(996, 'n'));
        writeFile(kb->folder() + "/data.csv", "a,b\n");
        FIND_NAMED(QPushButton, reload, tab, "kb.reload");
        reload->click();
        // Upper case sorts before lower case, so "Report.PDF" precedes "deck.pdf".
        QCOMPARE(column(list(), 0), (QStringList { "Report.PDF", "deck.pdf", "notes.md" }));
        QVERIFY(!empty->isVisible());
        // A KB is 1000 bytes here: 1000 is already "1 KB", while 996 is still given in bytes.
        QCOMPARE(column(list(), 1), (QStringList { "2 KB", "1 KB", "996 bytes" }));
        // Only a lower-case "pdf" gets the rich document symbol.
        QCOMPARE(column(list(), 0, KnowledgeBaseTab::symbolRole),
            (QStringList { "doc.text", "doc.richtext", "doc.text" }));
        QCOMPARE(tokens(), QStringLiteral("\u2248 0k tokens")); // 999 tokens

        writeFile(kb->folder() + "/one more.txt", "four");
        reload->click();
        QCOMPARE(tokens(), QStringLiteral("\u2248 1k tokens")); // 1000 tokens
    }

    void tokenEstimate_data()
    {
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "\u2248 0k tokens";
        QTest::newRow("999") << qint64(999) << "\u2248 0k tokens";
        // Thousands are cut, not rounded: 1999 gives 1k.
        QTest::newRow("1999") << qint64(1999) << "\u2248 1k tokens";
        QTest::newRow("large") << qint64(123456789) << "\u2248 123456k tokens";
    }

    void tokenEstimate()
    {
        QFETCH(qint64, tokens);
        QFETCH(QString, text);
        QCOMPARE(KnowledgeBaseTab::tokenEstimate(tokens), text);
    }

    void addFiles()
    {
        writeFile(kb->folder() + "/report.md", "old report");
        kb->reload();
        const QString report = rig->filePath("report.md");
        const QString slides = rig->filePath("slides.txt");
        writeFile(report, "new report, longer");
        writeFile(slides, "slide text");
        FIND_NAMED(QPushButton, add, tab, "kb.add");

        answer.files = {}; // cancelled
        add->click();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, Dialogs::Request::Kind::openFiles);
        QCOMPARE(requests[0].nameFilters, KnowledgeBase::nameFilters);
        QCOMPARE(column(list(), 0), (QStringList { "report.md" }));

        // The chosen order is not the sorted one, and report.md already exists. Two rows in name
        // order show that the list was refreshed and the old entry replaced, not doubled.
        answer.files = { slides, report };
        add->click();
        QCOMPARE(column(list(), 0), (QStringList { "report.md", "slides.txt" }));
        QCOMPARE(readFile(kb->folder() + "/report.md"), QByteArray("new report, longer"));
        QCOMPARE(QFileInfo::exists(report), true); // copied, not moved
    }

    void removeAsksFirst()
    {
        writeFile(kb->folder() + "/keep.md", "keep");
        writeFile(kb->folder() + "/drop.md", "drop");
        kb->reload();
        select("drop.md");

        answer.accepted = false;
        trigger("kb.remove");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, Dialogs::Request::Kind::confirm);
        QVERIFY(requests[0].title.contains(u"drop.md"));
        QCOMPARE(requests[0].action, QStringLiteral("Move to Trash"));
        QCOMPARE(column(list(), 0), (QStringList { "drop.md", "keep.md" }));
        QVERIFY(QFileInfo::exists(kb->folder() + "/drop.md"));

        answer.accepted = true;
        // The row is not selected again: it has to stay current after the refusal.
        trigger("kb.remove");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(column(list(), 0), (QStringList { "keep.md" }));
        QVERIFY(!QFileInfo::exists(kb->folder() + "/drop.md"));
        QCOMPARE(trashed(rig->dataHome()), (QStringList { "drop.md" }));

        // Nothing selected, nothing asked.
        list()->setCurrentItem(nullptr);
        trigger("kb.remove");
        QCOMPARE(requests.size(), 2);
    }

    void revealAndOpenFolder()
    {
        writeFile(kb->folder() + "/notes.md", "notes");
        kb->reload();
        select("notes.md");
        trigger("kb.reveal");
        FIND_NAMED(QPushButton, open, tab, "kb.openFolder");
        open->click();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0].kind, Desktop::Action::Kind::reveal);
        QCOMPARE(actions[0].target, kb->folder() + "/notes.md");
        QCOMPARE(actions[1].kind, Desktop::Action::Kind::openFolder);
        QCOMPARE(actions[1].target, kb->folder());
    }
};

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin while it is constructed. The
    // offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestKnowledgeBaseTab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_knowledgebasetab.moc"
