// Every screen from the keyboard alone: Tab reaches every control and comes round again (no
// control keeps the focus for itself), each control shows that it has the focus, and a
// session's menu opens from the keyboard.

#include "controllerrig.h"
#include "dialogs.h"
#include "fakeexaminer.h"
#include "fixturesessions.h"
#include "focusstyle.h"
#include "mainwindow.h"
#include "resultsessions.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "sidebar.h"
#include "sidebaritem.h"
#include "sidebarmodel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

using Kind = VivaStage::Kind;

namespace {

// What Tab should reach in `window`: shown, enabled widgets that take the focus by Tab
// themselves (not through a proxy, not the inside of a spin box or a scroll area).
QList<QWidget *> tabStops(QWidget *window)
{
    QList<QWidget *> stops;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->window() != window || !widget->isVisible() || !widget->isEnabled())
            continue;
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
            continue;
        QWidget *parent = widget->parentWidget();
        if (parent && parent->focusProxy() == widget)
            continue;
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent);
            area && area->viewport() == widget)
            continue;
        stops.append(widget);
    }
    return stops;
}

QString nameOf(const QWidget *widget)
{
    QString where;
    for (const QObject *o = widget; o; o = o->parent()) {
        if (!o->objectName().isEmpty()) {
            where = o->objectName();
            break;
        }
    }
    return QString::fromLatin1(widget->metaObject()->className()) + " in " + where;
}

struct TabRound
{
    QList<QWidget *> visited;
    QStringList invisible; // focused, yet drawn as when it was not
    bool cameRound = false;
};

// Presses Tab from the focused widget until the focus comes back to it, looking at each widget
// while it has the focus and again once the focus has moved on.
TabRound tabRound(QWidget *window, int limit)
{
    TabRound round;
    // Forth and back once, so that the focus is the keyboard's, which is when it shows.
    if (QWidget *start = QApplication::focusWidget()) {
        QTest::keyClick(start, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    }
    QWidget *first = QApplication::focusWidget();
    if (!first)
        return round;
    QWidget *previous = first;
    QImage previousWithFocus = first->grab().toImage();
    for (int press = 0; press < limit; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget *now = QApplication::focusWidget();
        if (!now || now->window() != window)
            break;
        if (previous != now && previous->grab().toImage() == previousWithFocus)
            round.invisible.append(nameOf(previous));
        if (now == first) {
            round.cameRound = true;
            break;
        }
        if (round.visited.contains(now))
            break;
        round.visited.append(now);
        previous = now;
        previousWithFocus = now->grab().toImage();
    }
    round.visited.append(first);
    return round;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerRig> rig;

    std::unique_ptr<MainWindow> openWindow()
    {
        auto window = std::make_unique<MainWindow>(
            rig->store.get(), rig->settings.get(), rig->kb.get(), rig->controller.get(), nullptr);
        window->setArguments({ "kestova" });
        QSignalSpy appeared(window.get(), &MainWindow::appeared);
        window->resize(1100, 720);
        window->show();
        window->activateWindow();
        if (!appeared.wait(5000))
            qWarning("the main window did not finish appearing");
        return window;
    }

    void storeSessions()
    {
        QList<VivaSession> series = ResultSessions::markedSeries(3);
        series.append(ResultSessions::unmarked(VivaPhase::questioning, true, true));
        for (const VivaSession &session : series)
            QVERIFY(FixtureSessions::write(rig->root.dataRoot(), session));
        rig->store->reload();
    }

    // Brings the screen up in its window and returns the window, which has the focus.
    QWidget *show(MainWindow &window, const QString &screen)
    {
        const QList<VivaSession> sessions = rig->store->sessions();
        QWidget *shown = &window;
        if (screen == "progress") {
            window.select(SidebarItem::progress());
        } else if (screen == "rubric") {
            window.select(SidebarItem::rubric());
        } else if (screen.startsWith("session")) {
            window.select(SidebarItem::session(sessions.first().id));
            qobject_cast<SessionDetailView *>(window.detailPage())
                ->selectTab(screen.section(' ', 1));
        } else if (screen == "presenting") {
            if (!rig->startViva())
                return nullptr;
        } else if (screen == "answering") {
            if (!rig->reachQuestion())
                return nullptr;
        } else if (screen == "done") {
            if (!rig->reachQuestion())
                return nullptr;
            rig->pendingEnd = rig->controller->endViva();
            if (!ControllerRig::until([&] { return rig->exam->grades.size() == 1; }))
                return nullptr;
            Scorecard card;
            card.weightedMark = 64;
            rig->exam->grades.last()->succeed(card);
            // With earlier marked sessions the new one is compared with the latest.
            if (ControllerRig::until([&] { return !rig->exam->comparisons.isEmpty(); }, 2000))
                rig->exam->comparisons.last()->fail("no comparison");
            if (!ControllerRig::until([&] { return rig->controller->stage().is(Kind::done); }))
                return nullptr;
        } else if (screen.startsWith("settings")) {
            window.showSettings();
            shown = window.settingsWindow();
            auto *tabs = shown->findChild<QTabWidget *>();
            tabs->setCurrentIndex(screen.endsWith("examiner") ? 0
                    : screen.endsWith("viva")                 ? 1
                                                              : 2);
        } else if (screen == "shortcuts") {
            window.showShortcuts();
            shown = window.shortcutsWindow();
        } else if (screen == "help") {
            window.showHelp();
            shown = window.helpWindow();
        } else if (screen == "about") {
            window.showAbout();
            shown = window.aboutWindow();
        }
        Screens::settle(shown);
        shown->activateWindow();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == shown; }))
            return nullptr;
        // The first stop of the window, as Tab from nowhere would give it.
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != shown)
            tabStops(shown).value(0)->setFocus(Qt::TabFocusReason);
        return shown;
    }

private Q_SLOTS:
    // As the program does it.
    void initTestCase() { FocusStyle::install(); }

    void init()
    {
        rig = std::make_unique<ControllerRig>();
        Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Answer {}; });
    }

    void cleanup()
    {
        Dialogs::setResponder({});
        rig.reset();
    }

    void tabReachesEveryControlAndShowsIt_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char *screen :
            { "setup", "presenting", "answering", "done", "progress", "rubric", "session results",
                "session qa", "session replay", "session notes", "settings examiner",
                "settings viva", "settings knowledge", "shortcuts", "help", "about" })
            QTest::newRow(screen) << screen;
    }
    void tabReachesEveryControlAndShowsIt()
    {
        QFETCH(QString, screen);
        storeSessions();
        auto window = openWindow();
        QWidget *shown = show(*window, screen);
        QVERIFY2(shown, "the screen did not come up");
        const QList<QWidget *> stops = tabStops(shown);
        QVERIFY(!stops.isEmpty());
        const TabRound round = tabRound(shown, int(stops.size()) * 2 + 10);
        QStringList missed;
        for (QWidget *stop : stops) {
            // A group of exclusive buttons (the session's tabs) is one stop: Tab reaches one of
            // them, the arrow keys the others.
            QList<QWidget *> members { stop };
            if (auto *button = qobject_cast<QAbstractButton *>(stop);
                button && button->group() && button->group()->exclusive()) {
                for (QAbstractButton *member : button->group()->buttons())
                    members.append(member);
            }
            const bool reached = std::any_of(members.begin(), members.end(),
                [&](QWidget *member) { return round.visited.contains(member); });
            if (!reached)
                missed.append(nameOf(stop));
        }
        for (const QString &name : missed)
            qWarning("not reached by Tab: %s", qPrintable(name));

        for (const QString &name : round.invisible)
            qWarning("focus not shown: %s", qPrintable(name));
        QVERIFY2(round.cameRound,
            qPrintable("Tab did not come round; last: "
                + (QApplication::focusWidget() ? nameOf(QApplication::focusWidget()) : "none")));
        QVERIFY(missed.isEmpty());
        QVERIFY(round.invisible.isEmpty());
    }

    // The session's tabs: one Tab stop, the arrow keys move from tab to tab and show it.
    void sessionTabsByArrowKeys()
    {
        storeSessions();
        auto window = openWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window.get()));
        window->select(SidebarItem::session(rig->store->sessions().first().id));
        auto *detail = qobject_cast<SessionDetailView *>(window->detailPage());
        QVERIFY(detail);
        FIND_NAMED(QAbstractButton, results, detail, "detail.tab:results");
        results->setFocus(Qt::TabFocusReason);
        QStringList shown;
        for (int press = 0; press < 3; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            shown.append(detail->currentTab());
        }
        QCOMPARE(shown, QStringList({ "qa", "replay", "notes" }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(detail->currentTab(), QString("replay"));
    }

    // Shift+F10 (and the Menu key, which the X11 platform turns into a context menu) opens the
    // session's menu in the sidebar.
    void sessionMenuFromTheKeyboard()
    {
        storeSessions();
        auto window = openWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window.get()));
        Sidebar *sidebar = window->sidebar();
        sidebar->setFocus(Qt::TabFocusReason);
        const int row = sidebar->sidebarModel()->rowOf(
            SidebarItem::session(rig->store->sessions().first().id));
        while (sidebar->currentIndex().row() < row)
            QTest::keyClick(sidebar, Qt::Key_Down);
        QCOMPARE(window->selection(), SidebarItem::session(rig->store->sessions().first().id));
        QTest::keyClick(sidebar, Qt::Key_F10, Qt::ShiftModifier);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = window->findChild<QMenu *>("sidebar.menu")) && menu->isVisible());
        QVERIFY(menu->geometry().intersects(
            QRect(sidebar->mapToGlobal(sidebar->visualRect(sidebar->currentIndex()).topLeft()),
                sidebar->visualRect(sidebar->currentIndex()).size())));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
