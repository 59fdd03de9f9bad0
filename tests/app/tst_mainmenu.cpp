// The main window's menu and the windows it opens (Settings, Keyboard Shortcuts, Help, About),
// their keys, the question asked before quitting during a viva, and the window's size, position
// and splitter remembered between runs.

#include "aboutdialog.h"
#include "controllerrig.h"
#include "datapaths.h"
#include "dialogs.h"
#include "fakeexaminer.h"
#include "fixturesessions.h"
#include "livevivaview.h"
#include "mainwindow.h"
#include "screens.h"
#include "shortcutlist.h"
#include "shortcutswindow.h"
#include "sidebaritem.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QtTest>

#include <memory>

using Kind = VivaStage::Kind;

namespace {

// Separators become "-", so comparing one list checks the order of the commands and their grouping
// together.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Every key sequence that an action or a shortcut under `root` answers to.
QList<QKeySequence> keysUnder(const QWidget *root)
{
    // The list may hold the same key several times, which does no harm because the callers only
    // test whether a key is in it.
    QList<QKeySequence> keys;
    for (const QAction *action : root->findChildren<QAction *>())
        keys += action->shortcuts();
    // A widget can carry actions that are owned by an object elsewhere in the tree or outside it,
    // and the search by ownership above would miss the latter.
    for (const QWidget *widget : root->findChildren<QWidget *>())
        for (const QAction *action : widget->actions())
            keys += action->shortcuts();
    for (const QShortcut *shortcut : root->findChildren<QShortcut *>())
        keys += shortcut->keys();
    // A button whose text has a mnemonic also gets a shortcut from Qt: "&Save" would add Alt+S
    // here, and that key would then have to be listed too.
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>())
        keys += button->shortcut();
    // Buttons without a shortcut contribute an empty sequence, which has to go or it would be
    // looked up as if it were a key.
    keys.removeIf([](const QKeySequence &key) { return key.isEmpty(); });
    return keys;
}

// Sequences are compared exactly. Ctrl+Return and Ctrl+Enter are different keys to Qt, so an entry
// has to contain each variant that a screen uses.
bool listed(const QKeySequence &key)
{
    for (const ShortcutList::Entry &entry : ShortcutList::all()) {
        if (entry.keys.contains(key))
            return true;
    }
    return false;
}

} // namespace

// Every test gets a fresh rig from init(). The windows hold plain pointers into that rig, so a
// window must be destroyed before it; the tests do this by keeping the window in a local variable,
// which is gone by the time cleanup() runs.
class TestMainMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerRig> rig;
    // The questions put through Dialogs, in order. It stays empty when the real message box is in
    // use, as in theQuestionStartsOnCancel().
    QList<Dialogs::Request> asked;
    // The reply the responder gives: false stands for Cancel, true for going ahead.
    bool quitAnswer = false;

    // Returns a window that is shown and has been asked to become active, so that key presses can
    // be sent to it. The rig must outlive the returned window.
    std::unique_ptr<MainWindow> openWindow()
    {
        auto window = std::make_unique<MainWindow>(
            rig->store.get(), rig->settings.get(), rig->kb.get(), rig->controller.get(), nullptr);
        window->setArguments({ "kestova" });
        // The spy is set up before show(), so that it is connected by the time the signal comes. A
        // time-out only logs a warning, and the caller still gets the window.
        QSignalSpy appeared(window.get(), &MainWindow::appeared);
        window->show();
        window->activateWindow();
        if (!appeared.wait(5000))
            qWarning("the main window did not finish appearing");
        return window;
    }

    // Brings the rig's controller to a stage, through the viva's own steps.
    bool reach(const QString &stage)
    {
        // The early stages return on their own branch; the later ones share one path and stop at
        // different points along it. "marking", for example, goes through reachQuestion() and
        // endViva(), then returns while the grade request is still unanswered. A misspelt name
        // would run through to done, so a new stage needs its own branch.
        if (stage == "idle")
            return true;
        if (stage == "error") {
            // The stage is checked straight after start() with no waiting, so the refusal has to
            // come before start() first suspends.
            rig->makeReady(false);
            rig->pendingEnd = rig->controller->start("T");
            return rig->controller->stage().is(Kind::error);
        }
        if (stage == "starting") {
            // The closed gate holds the camera's start, which keeps the viva in between: one
            // waiter at the gate shows that start() has got that far and gone no further. The gate
            // must be closed before start() is called.
            rig->camera->startGate.close();
            rig->pendingEnd = rig->controller->start("T");
            return ControllerRig::until([&] { return rig->camera->startGate.waiting() == 1; });
        }
        if (stage == "presenting")
            return rig->startViva();
        if (stage == "thinking") {
            if (!rig->startViva())
                return false;
            // The examiner has received the request for a turn but nobody answers it here, so the
            // controller stays in the thinking stage for as long as the test needs.
            rig->pendingEnd = rig->controller->endPresentation();
            return ControllerRig::until([&] { return rig->exam->turns.size() == 1; });
        }
        if (!rig->reachQuestion())
            return false;
        if (stage == "answering")
            return true;
        // Ending the viva sends a grade request. Waiting for it to arrive makes sure that there is
        // one to answer below.
        rig->pendingEnd = rig->controller->endViva();
        if (!ControllerRig::until([&] { return rig->exam->grades.size() == 1; }))
            return false;
        if (stage == "marking")
            return true;
        // Answering the pending request lets the marking finish. The stage changes a little later,
        // hence the wait for done.
        Scorecard card;
        card.weightedMark = 70;
        rig->exam->grades.last()->succeed(card);
        return ControllerRig::until([&] { return rig->controller->stage().is(Kind::done); });
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<ControllerRig>();
        asked.clear();
        quitAnswer = false;
        // The responder reads quitAnswer each time it is called, so a test can change the reply
        // between two questions without installing another responder.
        Dialogs::setResponder([this](const Dialogs::Request &request) {
            asked.append(request);
            return Dialogs::Answer { quitAnswer, {} };
        });
    }

    void cleanup()
    {
        // The responder is global and refers to this object, so it is taken out again after each
        // test. With none installed, the app shows its real message box.
        Dialogs::setResponder({});
        rig.reset();
    }

    void menuHoldsTheMainCommands()
    {
        auto window = openWindow();
        QMenu *menu = window->mainMenu();
        QCOMPARE(actionTexts(menu),
            QStringList(
                { "Settings…", "-", "Keyboard Shortcuts", "Help", "About Kestova", "-", "Quit" }));
        FIND_NAMED(QAction, settings, window.get(), "main.settings");
        FIND_NAMED(QAction, shortcuts, window.get(), "main.shortcuts");
        FIND_NAMED(QAction, help, window.get(), "main.help");
        FIND_NAMED(QAction, quit, window.get(), "main.quit");
        // value(0) gives an empty sequence when an action has no shortcut, so a missing key fails
        // the comparison instead of reading past the end of the list.
        QCOMPARE(settings->shortcuts().value(0), QKeySequence("Ctrl+,"));
        QCOMPARE(shortcuts->shortcuts().value(0), QKeySequence("Ctrl+?"));
        QCOMPARE(help->shortcuts().value(0), QKeySequence("F1"));
        QCOMPARE(quit->shortcuts().value(0), QKeySequence("Ctrl+Q"));

        QToolButton *button = window->menuButton();
        QCOMPARE(button->menu(), menu);
        QCOMPARE(button->accessibleName(), QString("Main menu"));
        // The button shows no words, either because it has no text or because its style hides it,
        // so the accessible name checked above is what a screen reader has to go on.
        QVERIFY(button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly);
        QVERIFY(!button->icon().isNull());
        QVERIFY(button->focusPolicy() & Qt::TabFocus);

        // F10 opens it, as GNOME applications do, with the first command ready for Enter.
        QTest::keyClick(window.get(), Qt::Key_F10);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->activeAction(), settings);
        QVERIFY(Screens::saveComposed(window.get(), { menu }, "mainwindow-menu"));
        // Settings is the active entry, so one Down skips the separator and lands on Keyboard
        // Shortcuts, which Return then opens.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(window->shortcutsWindow() && window->shortcutsWindow()->isVisible());
        QVERIFY(!menu->isVisible());
    }

    // Keys and modifiers travel as plain ints and are cast back in the test. A key of 0 means that
    // the window has no key of its own and is opened through its menu action, as About is.
    void keysOpenAndCloseTheirWindows_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("closeWith");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+, Settings, Esc") << int(Qt::Key_Comma) << ctrl << "Settings"
                                              << "Esc";
        QTest::newRow("Ctrl+, Settings, Ctrl+W") << int(Qt::Key_Comma) << ctrl << "Settings"
                                                 << "Ctrl+W";
        QTest::newRow("Ctrl+? Keyboard Shortcuts")
            << int(Qt::Key_Question) << ctrl << "Keyboard Shortcuts"
            << "Ctrl+W";
        // On many keyboard layouts "?" is typed with Shift, so the same press can arrive with or
        // without that modifier. Both forms have to open the window.
        QTest::newRow("Ctrl+Shift+? Keyboard Shortcuts")
            << int(Qt::Key_Question) << int(ctrl | Qt::ShiftModifier) << "Keyboard Shortcuts"
            << "Esc";
        QTest::newRow("F1 Help") << int(Qt::Key_F1) << 0 << "Kestova Help"
                                 << "Esc";
        QTest::newRow("About, Ctrl+W") << 0 << 0 << "About Kestova"
                                       << "Ctrl+W";
    }
    void keysOpenAndCloseTheirWindows()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, title);
        QFETCH(QString, closeWith);
        auto window = openWindow();
        const auto open = [&] {
            if (key)
                QTest::keyClick(window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            else
                window->findChild<QAction *>("main.about")->trigger();
        };
        // The accessors can give null for a window that has not been opened yet, so the pointer is
        // tested before its visibility. The first visible window is returned, which is enough
        // because one is open at a time.
        const auto shown = [&]() -> QWidget * {
            for (QWidget *w : { window->settingsWindow(), window->shortcutsWindow(),
                     window->helpWindow(), window->aboutWindow() }) {
                if (w && w->isVisible())
                    return w;
            }
            return nullptr;
        };
        open();
        QWidget *opened = shown();
        QVERIFY2(opened, "no window opened");
        QCOMPARE(opened->windowTitle(), title);
        QVERIFY(opened->isWindow());
        // A transient window counts as active with its parent: wait for the window itself.
        QTRY_COMPARE(QApplication::activeWindow(), opened);

        // The key goes to the opened window, not the main one, so it is that window's own handling
        // of Esc or Ctrl+W that is tested.
        QTest::keySequence(opened, QKeySequence(closeWith));
        QTRY_VERIFY(!opened->isVisible());
        QVERIFY(window->isVisible());
        // The same window comes back.
        window->activateWindow();
        // The main window must be active again before its shortcut is sent a second time, or the
        // key might not be matched.
        QTRY_COMPARE(QApplication::activeWindow(), window.get());
        open();
        QCOMPARE(shown(), opened);
    }

    void aboutShowsVersionLicenceAndLibraries()
    {
        auto window = openWindow();
        window->showAbout();
        QWidget *about = window->aboutWindow();
        QVERIFY(about);
        FIND_NAMED(QLabel, version, about, "about.version");
        // The version macro is a string literal, joined to "Version " when the test is compiled.
        QCOMPARE(version->text(), QString("Version " KESTOVA_TEST_VERSION));
        FIND_NAMED(QLabel, licence, about, "about.licence");
        QVERIFY(licence->text().contains("GPL-3.0-or-later"));
        QStringList names;
        for (const QLabel *label : about->findChildren<QLabel *>("about.library"))
            names.append(label->text());
        // qVersion() is the version of Qt that is loaded at run time, so the label has to show
        // that one and not the version the app was built with.
        QVERIFY(names.contains(QStringLiteral("Qt ") + qVersion()));
        // filter() matches part of a text, so each label is free to carry a version number after
        // the library's name.
        for (const char *library : { "GStreamer", "PocketSphinx", "Poppler", "QuaZip", "QCoro" })
            QVERIFY2(!names.filter(library).isEmpty(), library);
        const QList<QLabel *> licences = about->findChildren<QLabel *>("about.libraryLicence");
        // Each library label needs a licence label beside it; a library added without one makes
        // the counts differ.
        QCOMPARE(licences.size(), names.size());
        // Accepts one licence identifier or several joined by OR or AND. "LGPL-2.1-or-later" and
        // "MIT OR Apache-2.0" pass, while "GPL 3" fails because a space must be followed by one of
        // the two words. Brackets and WITH exceptions are not accepted, so a library that needs
        // them means widening the pattern.
        const QRegularExpression spdx(R"(^[A-Za-z0-9.+-]+( (OR|AND) [A-Za-z0-9.+-]+)*$)");
        for (const QLabel *label : licences)
            QVERIFY2(spdx.match(label->text()).hasMatch(), qPrintable(label->text()));
        QVERIFY(Screens::save(about, "about-window"));
    }

    void helpSaysWhereTheDataLives()
    {
        auto window = openWindow();
        window->showHelp();
        QWidget *help = window->helpWindow();
        QVERIFY(help);
        QStringList texts;
        for (const QLabel *label : help->findChildren<QLabel *>("help.text"))
            texts.append(label->text());
        // The texts are joined because it doesn't matter which label mentions a folder, only that
        // its full path is there.
        const QString all = texts.join('\n');
        for (const char *folder : { "Sessions", "KnowledgeBase", "Rubrics" })
            QVERIFY2(all.contains(QDir(DataPaths::root()).filePath(folder)), folder);
        QVERIFY(all.contains(rig->userSettings->fileName()));
        QVERIFY(all.contains("keyring"));
        QVERIFY(Screens::save(help, "help-window"));
    }

    // Every key any screen answers to is in the Keyboard Shortcuts window.
    void shortcutsWindowListsEveryShortcut()
    {
        // The session is written to disk and the store reloaded before the window opens, so that
        // selecting it below has a stored session to show.
        const VivaSession stored = FixtureSessions::make("Stored", 5, VivaPhase::finished, 70);
        QVERIFY(FixtureSessions::write(rig->root.dataRoot(), stored));
        rig->store->reload();
        auto window = openWindow();
        // keysUnder() sees what exists at the moment of the call, so the keys are gathered again
        // after each change of screen or stage. A new screen with keys of its own needs a step
        // here, or its keys go unchecked.
        QList<QKeySequence> keys = keysUnder(window.get());
        for (const SidebarItem &item :
            { SidebarItem::progress(), SidebarItem::rubric(), SidebarItem::session(stored.id) }) {
            window->select(item);
            keys += keysUnder(window.get());
        }
        window->select(SidebarItem::newViva());
        window->showSettings();
        keys += keysUnder(window->settingsWindow());
        // The presenting and answering stages are visited as well, with the fake examiner's reply
        // moving the viva from one to the other.
        QVERIFY(rig->startViva());
        keys += keysUnder(window.get());
        rig->pendingEnd = rig->controller->endPresentation();
        QVERIFY(ControllerRig::until([&] { return rig->exam->turns.size() == 1; }));
        rig->exam->turns.last()->succeed(FakeExaminer::turn(FakeExaminer::question("", "Q?")));
        QVERIFY(ControllerRig::until([&] { return rig->controller->stage().is(Kind::answering); }));
        keys += keysUnder(window.get());
        for (const QKeySequence &key : std::as_const(keys))
            QVERIFY2(listed(key), qPrintable(key.toString()));
        // These keys prove that the gathering worked: with an empty list, the loop above would
        // pass without checking anything.
        for (const char *key : { "Ctrl+Return", "Ctrl+S", "Ctrl+P", "Del", "F10" })
            QVERIFY2(keys.contains(QKeySequence(key)), key);

        window->showShortcuts();
        QWidget *list = window->shortcutsWindow();
        QStringList shown;
        for (const QLabel *label : list->findChildren<QLabel *>("shortcuts.keys"))
            shown.append(label->text());
        // One label is expected for each entry, not for each key. An entry with two keys shows
        // them in one label, separated by a comma.
        QCOMPARE(shown.size(), ShortcutList::all().size());
        QCOMPARE(shown.first(), QString("F10"));
        QVERIFY(shown.contains("Ctrl+Enter"));
        QVERIFY(shown.contains("Ctrl+Q"));
        QVERIFY(shown.contains("Ctrl+?, Ctrl+Shift+?"));
        // The two Enter keys are separate sequences to Qt but read the same to the user, so they
        // are shown once.
        QCOMPARE(
            ShortcutsWindow::keysText({ QKeySequence("Ctrl+Return"), QKeySequence("Ctrl+Enter") }),
            QString("Ctrl+Enter"));
        QVERIFY(Screens::save(list, "shortcuts-window"));
    }

    // A question is expected from starting to marking, and not when idle, done or failed. The
    // byQuit column alternates between Ctrl+Q and closing the window, so that both routes are
    // tried with a question and without one.
    void closingAsksDuringAViva_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("byQuit");
        QTest::newRow("idle") << "idle" << false << false;
        QTest::newRow("starting") << "starting" << true << false;
        QTest::newRow("presenting") << "presenting" << true << true;
        QTest::newRow("examiner thinking") << "thinking" << true << false;
        QTest::newRow("answering") << "answering" << true << true;
        QTest::newRow("marking") << "marking" << true << false;
        QTest::newRow("done") << "done" << false << true;
        QTest::newRow("error") << "error" << false << false;
    }
    void closingAsksDuringAViva()
    {
        QFETCH(QString, stage);
        QFETCH(bool, asks);
        QFETCH(bool, byQuit);
        auto window = openWindow();
        QVERIFY(reach(stage));
        QCOMPARE(window->vivaRunning(), asks);
        QSignalSpy closed(window.get(), &MainWindow::closed);
        const auto close = [&] {
            if (byQuit)
                QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
            else
                window->close();
        };
        // While a viva runs, the first attempt is cancelled and must change nothing. The reply is
        // then switched, so the attempt after this block goes through.
        if (asks) {
            // Cancel: the viva goes on.
            close();
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0].kind, Dialogs::Request::Kind::confirm);
            QCOMPARE(asked[0].title, QString("End the viva and quit?"));
            QCOMPARE(asked[0].action, QString("Quit"));
            // The text may promise that the questions can be resumed exactly when the session
            // already holds a turn; before the first one there is nothing to resume.
            QVERIFY(asked[0].text.startsWith("What you have said so far is saved"));
            QCOMPARE(asked[0].text.contains("resume the questions"),
                !rig->controller->session()->turns.isEmpty());
            QVERIFY(window->isVisible());
            QCOMPARE(closed.size(), 0);
            QVERIFY(window->vivaRunning());
            quitAnswer = true;
        }
        close();
        // Two questions when a viva runs, one for the cancelled attempt and one for the accepted
        // one; none otherwise.
        QCOMPARE(asked.size(), asks ? 2 : 0);
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!window->isVisible());
    }

    // The real question: Cancel is the default and has the focus, so Enter, Space or Esc keep
    // the viva going; only a deliberate Tab to "Quit" ends it.
    void theQuestionStartsOnCancel()
    {
        // Removes the responder that init() installed, so that the real message box appears and
        // its focus and keys can be tested.
        Dialogs::setResponder({});
        auto window = openWindow();
        QVERIFY(rig->reachQuestion());
        QSignalSpy closed(window.get(), &MainWindow::closed);
        const auto question = [&]() -> QMessageBox * {
            // A box that has been answered may still exist as a child of the window for a while,
            // so only a visible one counts as the question.
            for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
                if (box->isVisible())
                    return box;
            }
            return nullptr;
        };
        for (const Qt::Key key : { Qt::Key_Escape, Qt::Key_Return }) {
            // close() has to return while the question is still open. A box that blocked until
            // answered would stop the test here, since the key that answers it is sent further
            // down.
            window->close();
            QTRY_VERIFY(question());
            QMessageBox *box = question();
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(box));
            QCOMPARE(box->text(), QString("End the viva and quit?"));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            QTRY_COMPARE(QApplication::focusWidget(),
                static_cast<QWidget *>(box->button(QMessageBox::Cancel)));
            if (key == Qt::Key_Escape)
                QVERIFY(Screens::saveComposed(window.get(), { box }, "close-question"));
            // The key goes to whatever has the focus, as a user's would, and not to a button
            // picked by the test.
            QTest::keyClick(QApplication::focusWidget(), key);
            QTRY_VERIFY(!question());
            QVERIFY(window->isVisible());
            QCOMPARE(closed.size(), 0);
        }
        window->close();
        QTRY_VERIFY(question());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(question()));
        // No widget has the focus until the box is active, and sending a key to null would fail,
        // so the focus is waited for.
        QTRY_VERIFY(QApplication::focusWidget());
        // A single Tab must lead from Cancel to Quit. The focus is checked before Space is sent,
        // so the press is known to land on the right button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QPushButton *quit = nullptr;
        for (QPushButton *button : question()->findChildren<QPushButton *>()) {
            if (button->text() == "Quit")
                quit = button;
        }
        QVERIFY(quit);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(quit));
        QTest::keyClick(quit, Qt::Key_Space);
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!window->isVisible());
    }

    // Told to end by the system, the window closes without asking.
    void quitWithoutAskingDuringAViva()
    {
        auto window = openWindow();
        QVERIFY(rig->reachQuestion());
        QSignalSpy closed(window.get(), &MainWindow::closed);
        // The responder would record a question and answer it with Cancel, so both checks would
        // fail if one were asked. The signal is expected by the time the call returns.
        window->quitWithoutAsking();
        QVERIFY(asked.isEmpty());
        QCOMPARE(closed.size(), 1);
    }

    void sizePositionAndSplitterAreRemembered()
    {
        // These are kept outside the block because the first window is destroyed at its end. The
        // second window can then get the values only from what was saved, through the settings
        // object both share.
        QList<int> sizes;
        QRect geometry;
        {
            auto window = openWindow();
            window->setGeometry(20, 80, 770, 500);
            window->splitter()->setSizes({ 320, 440 });
            // Lets pending layout work finish before reading back. A splitter may adjust the sizes
            // it is given to fit the space it has, so the later comparison uses what it settled
            // on, with 320 for the first pane checked directly.
            QCoreApplication::processEvents();
            sizes = window->splitter()->sizes();
            geometry = window->geometry();
            QCOMPARE(sizes.first(), 320);
            window->close();
        }
        auto again = openWindow();
        QCOMPARE(again->geometry(), geometry);
        QCOMPARE(again->splitter()->sizes(), sizes);
    }
};

QTEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
