// The main window over a temporary data root of stored sessions: the launch options, the
// session list and its rows, deleting and revealing sessions, the running viva's own session,
// a missing session and the settings window.

#include "controllerrig.h"
#include "desktop.h"
#include "dialogs.h"
#include "fixturesessions.h"
#include "mainwindow.h"
#include "markbadge.h"
#include "placeholderpage.h"
#include "progressdashboard.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "sessionrow.h"
#include "sessiontablerow.h"
#include "sidebar.h"
#include "sidebarmodel.h"
#include "windowgeometry.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QtTest>

#include <memory>

// Drives a real MainWindow on a ControllerRig and reads back its selection, the object name of its
// detail page and its sidebar. init() builds the rig and installs a dialog responder and a desktop
// recorder, which turn prompts and reveal actions into entries the tests can count. A test then
// stores its sessions, opens the window and acts through select(), menus, a click or a change in
// the store. Windows are locals of the tests, so they go before cleanup() drops the rig whose
// objects they point to. The declaration here lets the launch-option table hold a
// SidebarItem::Kind column.
Q_DECLARE_METATYPE(SidebarItem::Kind)

namespace {

// Three stored sessions, newest first: marked, still questioning, failed.
struct Sessions
{
    // The second argument sets the order: 10 is newer than 60 and 60 newer than 600. Only this
    // session has a mark, which progressRowSelectsItsSession() counts on.
    VivaSession newest = FixtureSessions::make("Final rehearsal", 10, VivaPhase::finished, 72.5);
    VivaSession middle = FixtureSessions::make("Second try", 60, VivaPhase::questioning);
    VivaSession oldest = FixtureSessions::make("First attempt", 600, VivaPhase::failed);
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerRig> rig;
    Sessions sessions;
    // Dialog requests in the order they were made, filled by the responder that init() installs.
    QList<Dialogs::Request> requests;
    // Read by the responder when a dialog is asked for, not when it is installed, so a test may
    // set it any time before the action that asks.
    bool acceptConfirm = false;
    QList<Desktop::Action> desktop;

    // Puts the three sessions on disk and into the store. Tests call it before openWindow(), so
    // the window starts with the full list.
    void storeSessions()
    {
        for (const VivaSession &s : { sessions.newest, sessions.middle, sessions.oldest })
            QVERIFY(FixtureSessions::write(rig->root.dataRoot(), s));
        // The files were written straight to the data root, past the store, so it has to read the
        // folder again to know them.
        rig->store->reload();
        QCOMPARE(rig->store->sessions().size(), 3);
    }

    // Returns a shown window that has finished appearing. The arguments are set before show(),
    // because the launch options are acted on when the window first appears.
    std::unique_ptr<MainWindow> openWindow(const QStringList &arguments = {})
    {
        auto window = std::make_unique<MainWindow>(
            rig->store.get(), rig->settings.get(), rig->kb.get(), rig->controller.get(), nullptr);
        // The first entry stands for the program name, as in QCoreApplication::arguments(); the
        // options follow it.
        window->setArguments(QStringList { "kestova" } + arguments);
        QSignalSpy appeared(window.get(), &MainWindow::appeared);
        window->resize(1100, 720);
        window->show();
        // wait() counts only emissions made after it is called, so this relies on appeared coming
        // from the event loop and not from inside show(). A timeout only warns, since QVERIFY
        // cannot be used in a function that returns a value; the caller's own checks then fail.
        if (!appeared.wait(5000))
            qWarning("the main window did not finish appearing");
        return window;
    }

    // An empty string stands for no page, so a comparison fails with a readable message instead of
    // following a null pointer.
    static QString pageName(const MainWindow &window)
    {
        return window.detailPage() ? window.detailPage()->objectName() : QString();
    }

    // Looks only at the menu's own actions, not into submenus, and gives null when no object name
    // matches.
    static QAction *menuAction(QMenu *menu, const QString &name)
    {
        for (QAction *action : menu->actions()) {
            if (action->objectName() == name)
                return action;
        }
        return nullptr;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so rows share no
    // sessions, requests or settings.
    void init()
    {
        rig = std::make_unique<ControllerRig>();
        // Assigning a fresh value runs the default member initialisers again, which undoes any
        // change an earlier test made.
        sessions = {};
        requests.clear();
        desktop.clear();
        acceptConfirm = false;
        // Answers at once with no dialog on screen, so a triggered action can run through its
        // confirmation without blocking the test.
        Dialogs::setResponder([this](const Dialogs::Request &r) {
            requests.append(r);
            return Dialogs::Answer { acceptConfirm, {} };
        });
        Desktop::setRecorder([this](const Desktop::Action &a) { desktop.append(a); });
    }

    void cleanup()
    {
        // Both callbacks hold this object and write to its members, so they are taken out before
        // the rig is torn down.
        Dialogs::setResponder({});
        Desktop::setRecorder({});
        rig.reset();
    }

    // The page column is the object name of the detail page. For a session row the test also
    // expects the newest session's id, which cannot be written here because the sessions are
    // rebuilt for each row.
    void launchOptions_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<SidebarItem::Kind>("selected");
        QTest::addColumn<QString>("page");
        using K = SidebarItem::Kind;
        QTest::newRow("none") << true << QStringList {} << K::newViva << "live";
        // With nothing stored there is no latest session, and the window falls back to the mock
        // viva page.
        QTest::newRow("open latest, no sessions")
            << false << QStringList { "--open-latest" } << K::newViva << "live";
        QTest::newRow("open latest")
            << true << QStringList { "--open-latest" } << K::session << "detail";
        QTest::newRow("rubric") << true << QStringList { "--rubric" } << K::rubric << "rubric";
        // The same pair is tried in both orders, so the outcome must come from precedence and not
        // from which option is read last.
        QTest::newRow("rubric wins")
            << true << QStringList { "--open-latest", "--rubric" } << K::rubric << "rubric";
        QTest::newRow("rubric wins, either order")
            << true << QStringList { "--rubric", "--open-latest" } << K::rubric << "rubric";
    }
    void launchOptions()
    {
        QFETCH(bool, stored);
        QFETCH(QStringList, arguments);
        QFETCH(SidebarItem::Kind, selected);
        QFETCH(QString, page);
        if (stored)
            storeSessions();
        auto window = openWindow(arguments);
        QCOMPARE(window->selection().kind, selected);
        if (selected == SidebarItem::Kind::session)
            QCOMPARE(window->selection().id, sessions.newest.id);
        QCOMPARE(pageName(*window), page);
        // The sidebar's highlight has to follow a selection made by the window itself.
        // currentItem() is an optional, so a sidebar with no current row fails here too.
        QCOMPARE(window->sidebar()->currentItem(), std::optional(window->selection()));
    }

    void replayHandedOn_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("tab");
        QTest::newRow("results") << QStringList { "--open-latest" } << "results";
        QTest::newRow("replay") << QStringList { "--open-latest", "--replay" } << "replay";
    }
    // --replay changes the tab a detail screen opens on from results to replay. The cast relies on
    // --open-latest having put a detail screen there.
    void replayHandedOn()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, tab);
        storeSessions();
        auto window = openWindow(arguments);
        QCOMPARE(qobject_cast<SessionDetailView *>(window->detailPage())->currentTab(), tab);
        // Every detail screen of the run, not only the first.
        window->select(SidebarItem::session(sessions.oldest.id));
        QCOMPARE(qobject_cast<SessionDetailView *>(window->detailPage())->currentTab(), tab);
    }

    // A save of the shown session hands the page the newer copy: same screen, same tab.
    void savedSessionReachesItsPage()
    {
        storeSessions();
        auto window = openWindow();
        window->select(SidebarItem::session(sessions.newest.id));
        auto *page = qobject_cast<SessionDetailView *>(window->detailPage());
        QVERIFY(page);
        // Any tab but results will do: a page rebuilt by the save would start on results again and
        // be noticed.
        page->selectTab("notes");
        // The copy keeps its id, so the save below replaces the stored session instead of adding a
        // fourth.
        VivaSession newer = sessions.newest;
        newer.title = "Final rehearsal (renamed)";
        QVERIFY(rig->store->save(newer));
        // Comparing pointers proves that the page object was kept and given new data, not swapped
        // for a similar one.
        QCOMPARE(window->detailPage(), page);
        QCOMPARE(page->currentTab(), QString("notes"));
        QCOMPARE(page->session().title, newer.title);
        window->select(SidebarItem::session(sessions.oldest.id));
        // Another session gets its own screen, so the pointer is fetched again and the old one no
        // longer used. Its tab is results, which shows that notes was not carried over.
        page = qobject_cast<SessionDetailView *>(window->detailPage());
        QVERIFY(page);
        QCOMPARE(page->currentTab(), QString("results"));
    }

    // Configuration and the demo question run after the first show only.
    void appearanceRunsOnce()
    {
        storeSessions();
        auto window = openWindow({ "--demo-qa" });
        QVERIFY(rig->controller->stage().is(VivaStage::Kind::answering));
        // Back to idle, so a second run of the demo question would show as a different stage.
        rig->controller->reset();
        window->hide();
        window->show();
        // Nothing is expected to happen, so there is no signal to wait for; the pause lets work
        // queued by the second show() run before the check.
        QTest::qWait(50);
        QVERIFY(rig->controller->stage().is(VivaStage::Kind::idle));
    }

    void sessionList()
    {
        {
            // This window lives in its own block and is gone before the sessions are stored, so
            // the second one is built over the full list.
            auto empty = openWindow();
            const SidebarModel *model = empty->sidebar()->sidebarModel();
            // Five rows without sessions: the Practice heading, its three entries and the Sessions
            // heading at index 4.
            QCOMPARE(model->rowCount(), 5);
            QCOMPARE(model->index(4).data().toString(), QString("Sessions (0)"));
            // Under the heading, what will be listed there.
            FIND_NAMED(QLabel, note, empty->sidebar(), "sidebar.empty");
            QVERIFY(note->isVisible());
            QCOMPARE(note->text(), Sidebar::emptyText());
            // visualRect() answers in viewport coordinates, the same ones the note's geometry is
            // checked against below.
            const QRect heading = empty->sidebar()->visualRect(model->index(4));
            QVERIFY(note->geometry().top() > heading.bottom());
            // A wrapped label needs at least heightForWidth() at its real width; anything less
            // would cut off its last line.
            QVERIFY(note->height() >= note->heightForWidth(note->width()));
            QVERIFY(empty->sidebar()->viewport()->rect().contains(note->geometry()));
            QVERIFY(Screens::save(empty.get(), "mainwindow-empty"));
        }
        storeSessions();
        auto window = openWindow();
        const SidebarModel *model = window->sidebar()->sidebarModel();
        QVERIFY(!window->sidebar()->findChild<QLabel *>("sidebar.empty")->isVisible());
        QStringList labels;
        for (int row = 0; row < model->rowCount(); ++row)
            labels << model->index(row).data().toString();
        QCOMPARE(labels,
            QStringList({ "Practice", "Mock viva", "Progress", "Marking rubric", "Sessions (3)",
                "Final rehearsal", "Second try", "First attempt" }));
        // Without flags a heading can be neither selected nor clicked, so it never becomes the
        // current item.
        QCOMPARE(model->flags(model->index(0)), Qt::NoItemFlags);
        // Every practice entry shows its symbol, whatever icon theme the desktop has.
        for (int row = 1; row <= 3; ++row)
            QVERIFY2(!model->index(row).data(Qt::DecorationRole).value<QIcon>().isNull(),
                qPrintable(labels[row]));
        QCOMPARE(window->windowTitle(), QString("Mock viva — Kestova"));
        // The minimum fits the screen with its title bar (this one is 800x600).
        QCOMPARE(window->minimumSize(),
            WindowGeometry::minimumFor(window->screen()->availableGeometry()));
        // Leaves 40 pixels for the title bar: an available height of 600 allows a minimum of at
        // most 560.
        QVERIFY(
            window->minimumSize().height() <= window->screen()->availableGeometry().height() - 40);
        // The shown page's title leads the window's; a page without one leaves "Kestova".
        window->select(SidebarItem::session(sessions.newest.id));
        QCOMPARE(window->windowTitle(), QString("Final rehearsal — Kestova"));
        window->select(SidebarItem::progress());
        QCOMPARE(window->windowTitle(), QString("Progress — Kestova"));
        window->select(SidebarItem::newViva());

        // A click on a row selects its session; a newly saved session keeps the selection.
        const QModelIndex second
            = model->index(model->rowOf(SidebarItem::session(sessions.middle.id)));
        // Changes the current row from the sidebar's side, as a click does, so this covers the way
        // from sidebar to window; select() above covers the other.
        window->sidebar()->setCurrentIndex(second);
        QCOMPARE(window->selection(), SidebarItem::session(sessions.middle.id));
        // The new session sorts to the top and pushes the selected one from row 6 to row 7. A
        // selection kept by row number would now be on "Final rehearsal".
        QVERIFY(rig->store->save(FixtureSessions::make("Newer", 1, VivaPhase::presenting)));
        QCOMPARE(window->sidebar()->currentItem(), std::optional(window->selection()));
        QCOMPARE(pageName(*window), QString("detail"));
        window->select(SidebarItem::newViva());
        QVERIFY(Screens::save(window.get(), "mainwindow-sessions"));
    }

    // What stands at the right of a row: the mark if there is one, a dash for a failed session
    // without one, an ellipsis while the viva is under way.
    void rowTrailer_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<double>("mark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("badge");
        // Stands for no mark; rowTrailer() turns any negative value into an empty optional.
        const double none = -1;
        // A half goes to the even neighbour: 72.5 shows as 72 and 73.5 as 74. Rounding halves up
        // would give 73 here.
        QTest::newRow("marked") << int(VivaPhase::finished) << 72.5 << "72" << true;
        QTest::newRow("marked, half up") << int(VivaPhase::finished) << 73.5 << "74" << true;
        QTest::newRow("failed") << int(VivaPhase::failed) << none << "—" << false;
        // The mark counts before the phase, so a session that failed after it was marked still
        // shows its badge.
        QTest::newRow("failed after marking") << int(VivaPhase::failed) << 55.0 << "55" << true;
        QTest::newRow("questioning") << int(VivaPhase::questioning) << none << "…" << false;
        QTest::newRow("grading") << int(VivaPhase::grading) << none << "…" << false;
        QTest::newRow("presenting") << int(VivaPhase::presenting) << none << "…" << false;
    }
    void rowTrailer()
    {
        QFETCH(int, phase);
        QFETCH(double, mark);
        QFETCH(QString, text);
        QFETCH(bool, badge);
        // The tags in the title are there for the last check: it has to be shown as typed, not
        // read as rich text.
        const VivaSession s = FixtureSessions::make(
            "A <b>title</b>", 0, VivaPhase(phase), mark >= 0 ? std::optional(mark) : std::nullopt);
        SessionRow row(s);
        FIND_NAMED(QLabel, trailer, &row, "sessionrow.trailer");
        QCOMPARE(trailer->text(), text);
        // The object name is the same for both kinds of trailer, so the type tells a badge from a
        // plain label.
        QCOMPARE(qobject_cast<MarkBadge *>(trailer) != nullptr, badge);
        if (badge)
            QVERIFY(!qobject_cast<MarkBadge *>(trailer)->big());
        FIND_NAMED(QLabel, title, &row, "sessionrow.title");
        QCOMPARE(title->textFormat(), Qt::PlainText);
    }

    // One moment, 14:05:09, as three locales write it. The seconds are dropped, and day order,
    // month name and clock follow the locale.
    void rowDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_GB") << "en_GB"
                               << "1 Mar 2026, 14:05";
        QTest::newRow("en_US") << "en_US"
                               << "Mar 1, 2026, 2:05 PM";
        QTest::newRow("de_DE") << "de_DE"
                               << "1. März 2026, 14:05";
    }
    void rowDate()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // qgetenv() gives an empty value both for an unset and for an empty variable, so whether
        // it was set is kept separately for the restore.
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        const QByteArray tz = qgetenv("TZ");
        // A default-constructed QLocale is a copy of the current default, which makes this the
        // value to put back.
        const QLocale before;
        // With local time set to UTC the row shows 14:05 whatever zone the computer is in.
        qputenv("TZ", "UTC");
        QLocale::setDefault(QLocale(locale));
        VivaSession s = FixtureSessions::make("Dated", 0, VivaPhase::finished);
        s.createdAt = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC);
        SessionRow row(s);
        const QString shown = row.findChild<QLabel *>("sessionrow.date")->text();
        // Locale and time zone are restored before the comparison, because a failing QCOMPARE
        // returns at once and would leave them changed for later tests.
        QLocale::setDefault(before);
        if (hadTz)
            qputenv("TZ", tz);
        else
            qunsetenv("TZ");
        QCOMPARE(shown, text);
    }

    void deleteSession_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("accept");
        QTest::newRow("selected") << true << true;
        QTest::newRow("not selected") << false << true;
        QTest::newRow("cancel selected") << true << false;
        QTest::newRow("cancel not selected") << false << false;
    }
    // The middle session is always the one to delete; the selected column decides whether it or
    // the newest is on screen meanwhile.
    void deleteSession()
    {
        QFETCH(bool, selected);
        QFETCH(bool, accept);
        storeSessions();
        auto window = openWindow();
        const SidebarItem shown
            = SidebarItem::session(selected ? sessions.middle.id : sessions.newest.id);
        window->select(shown);
        // Asked for while the session is still stored, to look for the folder after the deletion.
        const QString folder = rig->store->folder(sessions.middle.id);

        // The detail pane leaves a selected session before the session leaves the list.
        std::optional<SidebarItem> selectionWhenRemoved;
        // Notes what is selected at the moment the store reports a change, since the final
        // selection alone would not show the order of the two steps.
        connect(rig->store.get(), &SessionStore::sessionsChanged, window.get(),
            [&] { selectionWhenRemoved = window->selection(); });
        acceptConfirm = accept;
        // The caller owns the menu that sessionMenu() returns.
        std::unique_ptr<QMenu> menu(window->sessionMenu(sessions.middle.id));
        QAction *trash = menuAction(menu.get(), "sidebar.trash");
        QVERIFY(trash && trash->isEnabled());
        QCOMPARE(trash->text(), QString("Move to Trash…"));
        trash->trigger();

        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, Dialogs::Request::Kind::confirm);
        QCOMPARE(requests[0].title, QString("Move this session and its recordings to the Trash?"));
        QCOMPARE(requests[0].text, QString());
        QCOMPARE(requests[0].action, QString("Move to Trash"));
        // Holds after both answers: neither accepting nor cancelling may leave a deletion waiting.
        QVERIFY(!window->pendingDelete());
        // List entry and folder go together: both are gone after accepting and both still there
        // after cancelling.
        QCOMPARE(rig->store->session(sessions.middle.id).has_value(), !accept);
        QCOMPARE(QFileInfo::exists(folder), !accept);
        if (accept) {
            QCOMPARE(rig->store->sessions().size(), 2);
            const SidebarItem expected = selected ? SidebarItem::newViva() : shown;
            // The optional is still empty if the store never signalled, so this also fails when no
            // change was reported.
            QCOMPARE(selectionWhenRemoved, std::optional(expected));
            QCOMPARE(window->selection(), expected);
            QCOMPARE(pageName(*window), QString(selected ? "live" : "detail"));
        } else {
            QCOMPARE(window->selection(), shown);
        }
    }

    // The running viva's own session stays out of the Trash while its folder is written.
    void runningVivaSession()
    {
        storeSessions();
        auto window = openWindow();
        QVERIFY(rig->startViva("Live one"));
        const QUuid running = rig->controller->session()->id;
        // The session reaches the store some time after the viva starts, so this polls for it.
        QVERIFY(ControllerRig::until([&] { return rig->store->session(running).has_value(); }));

        std::unique_ptr<QMenu> menu(window->sessionMenu(running));
        QVERIFY(!menuAction(menu.get(), "sidebar.trash")->isEnabled());
        QVERIFY(menuAction(menu.get(), "sidebar.reveal")->isEnabled());
        // The block is for the running session alone; others can still be deleted during a viva.
        QVERIFY(window->canMoveToTrash(sessions.middle.id));

        // A confirmation that was open when the viva started does nothing.
        acceptConfirm = true;
        // Called directly, past the disabled menu action, and with a responder that would say yes.
        // Only the check inside requestDelete() can keep the session.
        window->requestDelete(*rig->store->session(running));
        QVERIFY(rig->store->session(running));
        QVERIFY(QFileInfo::exists(rig->folder()));

        // The task is held in a local so that the coroutine lives until finish() has run it to its
        // end.
        QCoro::Task<> abandon = rig->controller->abandon();
        QVERIFY(ControllerRig::finish(abandon));
        // Once the viva is over its session can be deleted like the others, so the block follows
        // the controller and is not stored with the session.
        QVERIFY(window->canMoveToTrash(running));
    }

    void reveal()
    {
        storeSessions();
        auto window = openWindow();
        const QString folder = rig->store->folder(sessions.oldest.id);
        // The folder is taken away first, so the check at the end can pass only if the action
        // creates it.
        QVERIFY(QDir(folder).removeRecursively());
        std::unique_ptr<QMenu> menu(window->sessionMenu(sessions.oldest.id));
        QAction *reveal = menuAction(menu.get(), "sidebar.reveal");
        QCOMPARE(reveal->text(), QString("Reveal in file manager"));
        reveal->trigger();
        QCOMPARE(desktop.size(), 1);
        QCOMPARE(desktop[0].kind, Desktop::Action::Kind::reveal);
        QCOMPARE(desktop[0].target, folder);
        QVERIFY(QFileInfo(folder).isDir()); // made again when missing
    }

    void sessionNotFound()
    {
        storeSessions();
        auto window = openWindow();
        // A fresh id matches no stored session. The selection is accepted all the same, and the
        // page reports that nothing was found.
        window->select(SidebarItem::session(QUuid::createUuid()));
        QCOMPARE(pageName(*window), QString("detail.notFound"));
        FIND_NAMED(QLabel, text, window.get(), "detail.notFound.text");
        QCOMPARE(text->text(), QString("Session not found"));
        QVERIFY(Screens::save(window.get(), "mainwindow-not-found"));

        // A selected session removed behind the window's back.
        window->select(SidebarItem::session(sessions.newest.id));
        QCOMPARE(pageName(*window), QString("detail"));
        // Goes straight to the store and not through requestDelete(), so the window gets no chance
        // to move on first. It keeps the id selected and changes only the page.
        rig->store->remove(sessions.newest);
        QCOMPARE(window->selection(), SidebarItem::session(sessions.newest.id));
        QCOMPARE(pageName(*window), QString("detail.notFound"));
    }

    void progressRowSelectsItsSession()
    {
        storeSessions();
        auto window = openWindow();
        window->select(SidebarItem::progress());
        auto *dashboard = qobject_cast<ProgressDashboard *>(window->detailPage());
        QVERIFY(dashboard);
        QCOMPARE(dashboard->graded().size(), 1); // only the newest session is marked
        auto *row = dashboard->findChild<SessionTableRow *>("progress.row");
        QVERIFY(row);
        // A real mouse event on the row, so the whole way from the dashboard to the window's
        // selection is covered.
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(window->selection(), SidebarItem::session(sessions.newest.id));
        QCOMPARE(pageName(*window), "detail");
    }

    void resumeShowsMockVivaFirst()
    {
        storeSessions();
        // Starts on a session's page, so that the move to the mock viva can be seen.
        auto window = openWindow({ "--open-latest" });
        rig->makeReady(false); // the controller stops at once with an error
        std::optional<SidebarItem> selectionAtStart;
        // value_or() keeps the first selection seen: later stage changes store the same value
        // again, so a late switch to the mock viva cannot hide a wrong start.
        connect(rig->controller.get(), &VivaController::stageChanged, window.get(),
            [&] { selectionAtStart = selectionAtStart.value_or(window->selection()); });
        window->resume(sessions.middle);
        QCOMPARE(selectionAtStart, std::optional(SidebarItem::newViva()));
        // Shows that the controller was really asked to resume and did not just stay idle.
        QVERIFY(rig->controller->stage().is(VivaStage::Kind::error));
    }

    void settingsWindow()
    {
        auto window = openWindow();
        FIND_NAMED(QAction, action, window.get(), "main.settings");
        QVERIFY(action->shortcuts().contains(QKeySequence("Ctrl+,")));
        // The settings window is made on first use, so there is none before the action is
        // triggered.
        QVERIFY(!window->settingsWindow());
        action->trigger();
        QWidget *settings = window->settingsWindow();
        QVERIFY(settings && settings->isVisible() && settings->isWindow());
        QCOMPARE(settings->windowTitle(), QString("Settings"));
        settings->close();
        action->trigger();
        // Closing only hides the window: the second trigger shows the same object again, so its
        // pointer stays valid in between.
        QCOMPARE(window->settingsWindow(), settings);
        QVERIFY(settings->isVisible());
        QVERIFY(Screens::save(settings, "settings-window"));
    }
};

// Makes the QApplication that widgets need and runs the private slots. As the class with Q_OBJECT
// is in a .cpp file, its moc output is included after it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
