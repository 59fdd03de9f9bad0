// Every screen from the keyboard alone: Tab reaches every control and comes round again (no
// control keeps the focus for itself), each control shows that it has the focus, and a
// session's menu opens from the keyboard.

#include "screenrig.h"

#include "focusstyle.h"
#include "sessionstore.h"
#include "sidebar.h"
#include "sidebaritem.h"
#include "sidebarmodel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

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

    std::unique_ptr<ScreenRig> screens;

    // The screen up and its window active, the focus on its first stop.
    QWidget *show(MainWindow &window, const QString &screen)
    {
        QWidget *shown = screens->show(window, screen);
        if (!shown)
            return nullptr;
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
    void init() { screens = std::make_unique<ScreenRig>(); }
    void cleanup() { screens.reset(); }

    void tabReachesEveryControlAndShowsIt_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char *screen : { "setup", "presenting", "answering", "done", "progress",
                 "rubric", "session results", "session qa", "session replay", "session notes",
                 "settings examiner", "settings viva", "settings speech", "settings knowledge",
                 "shortcuts", "help", "about" })
            QTest::newRow(screen) << screen;
    }
    void tabReachesEveryControlAndShowsIt()
    {
        QFETCH(QString, screen);
        QVERIFY(screens->storeSessions());
        auto window = screens->openWindow();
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
        QVERIFY(screens->storeSessions());
        auto window = screens->openWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window.get()));
        window->select(SidebarItem::session(screens->rig.store->sessions().first().id));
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
        QVERIFY(screens->storeSessions());
        auto window = screens->openWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window.get()));
        Sidebar *sidebar = window->sidebar();
        SessionStore *store = screens->rig.store.get();
        sidebar->setFocus(Qt::TabFocusReason);
        const int row
            = sidebar->sidebarModel()->rowOf(SidebarItem::session(store->sessions().first().id));
        while (sidebar->currentIndex().row() < row)
            QTest::keyClick(sidebar, Qt::Key_Down);
        QCOMPARE(window->selection(), SidebarItem::session(store->sessions().first().id));
        QTest::keyClick(sidebar, Qt::Key_F10, Qt::ShiftModifier);
        QPointer<QMenu> menu;
        QTRY_VERIFY((menu = window->findChild<QMenu *>("sidebar.menu")) && menu->isVisible());
        QVERIFY(menu->geometry().intersects(
            QRect(sidebar->mapToGlobal(sidebar->visualRect(sidebar->currentIndex()).topLeft()),
                sidebar->visualRect(sidebar->currentIndex()).size())));
        QTest::keyClick(menu, Qt::Key_Escape);
        // Closed, the menu goes away (it is made anew for each session).
        QTRY_VERIFY(!menu);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
