// What a screen reader finds on every screen, read through Qt's accessibility interface: each
// control (buttons showing only a symbol too) has a role and a name it can announce, as do the
// rows of lists and tabs, and the pictures that carry information (marks, charts, the clock).

#include "screenrig.h"

#include "floatingpanel.h"
#include "sessionrow.h"
#include "sidebar.h"
#include "sidebaritem.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

using Kind = VivaStage::Kind;

namespace {

// Roles a user acts on: each needs a name.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Cell:
    case QAccessible::ProgressBar:
    case QAccessible::Chart:
    case QAccessible::Graphic:
        return true;
    default:
        return false;
    }
}

// A symbol or picture beside its own text (an icon line, the examiner's avatar by the question,
// a message box's warning sign) is decoration, like an image with empty alternative text: the
// text beside it is what is read.
bool decorative(const QWidget *widget, QAccessible::Role role)
{
    const QByteArray type = widget->metaObject()->className();
    // The focus ring is a drawing over the widget it marks, which is what is announced.
    if (type == "FocusRing")
        return true;
    const bool picture = role == QAccessible::Graphic || type == "SymbolLabel";
    if (!picture || !widget->parentWidget())
        return false;
    for (const QLabel *sibling : widget->parentWidget()->findChildren<QLabel *>()) {
        if (sibling != widget && sibling->isVisibleTo(widget->parentWidget())
            && !sibling->text().trimmed().isEmpty())
            return true;
    }
    return false;
}

QString describe(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    QString where;
    for (QObject *o = object; o && where.size() < 160; o = o->parent()) {
        if (!o->objectName().isEmpty()) {
            where = o->objectName();
            break;
        }
    }
    return QStringLiteral("%1 role %2 in %3 (%4)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className())
                    : QStringLiteral("item"))
        .arg(int(iface->role()))
        .arg(where, iface->text(QAccessible::Description));
}

// The controls under `root`, and their children (list rows, tabs), that a screen reader would
// announce without a name; and focusable widgets that offer no role beyond "client".
QStringList unnamed(QWidget *root)
{
    QStringList problems;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(root) && widget != root)
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface) {
            problems.append(
                QStringLiteral("no interface: %1").arg(widget->metaObject()->className()));
            continue;
        }
        const QAccessible::Role role = iface->role();
        const bool unnamedRole = role == QAccessible::Client || role == QAccessible::NoRole;
        const QString name = iface->text(QAccessible::Name).trimmed();
        QWidget *parent = widget->parentWidget();
        // A spin box's line edit, a scroll area's viewport: the widget around them is announced.
        const bool inner = parent
            && (parent->focusProxy() == widget
                || (qobject_cast<QAbstractScrollArea *>(parent)
                    && static_cast<QAbstractScrollArea *>(parent)->viewport() == widget));
        const bool focusable = (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()
            && !widget->focusProxy() && !inner;
        if (focusable && unnamedRole && name.isEmpty())
            problems.append(QStringLiteral("focusable, neither role nor name: ") + describe(iface));
        // Our own painted widgets (a mark badge, a chart) say what they show.
        const bool ours = !QByteArray(widget->metaObject()->className()).startsWith('Q');
        if (ours && unnamedRole && name.isEmpty() && !widget->findChild<QWidget *>()
            && !decorative(widget, role))
            problems.append(QStringLiteral("painted, no name: ") + describe(iface));
        if (isControl(role) && name.isEmpty() && !decorative(widget, role))
            problems.append(QStringLiteral("no name: ") + describe(iface));
        // A button showing "+" or "−" is read out as that symbol: say what it does.
        const bool button = role == QAccessible::Button || role == QAccessible::ButtonMenu
            || role == QAccessible::ButtonDropDown;
        if (button && !name.isEmpty()
            && !name.contains(QRegularExpression(QStringLiteral("\\p{L}"))))
            problems.append(QStringLiteral("symbol for a name (%1): ").arg(name) + describe(iface));
        // The rows of lists and the tabs of tab bars are children of the widget's interface.
        const bool hasItems = qobject_cast<QAbstractItemView *>(widget)
            || QByteArray(widget->metaObject()->className()) == "QTabBar";
        if (!hasItems)
            continue;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            if (!child || child->state().invisible)
                continue;
            if (isControl(child->role()) && child->text(QAccessible::Name).trimmed().isEmpty())
                problems.append(QStringLiteral("no name: ") + describe(child));
        }
    }
    return problems;
}

// Fails with every problem listed (one message would be cut short).
#define EXPECT_NO_PROBLEMS(problems)                                                               \
    do {                                                                                           \
        for (const QString &problem : problems)                                                    \
            qWarning("%s", qPrintable(problem));                                                   \
        QVERIFY2(problems.isEmpty(), qPrintable(QString::number(problems.size()) + " problems"));  \
    } while (false)

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenRig> screens;

private Q_SLOTS:
    void init() { screens = std::make_unique<ScreenRig>(); }
    void cleanup() { screens.reset(); }

    void everyScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QStringList all { "setup", "presenting", "thinking", "answering", "marking", "done",
            "progress", "rubric", "unmarked session", "settings examiner", "settings viva",
            "settings speech", "settings knowledge", "shortcuts", "help", "about" };
        for (const QString &tab : SessionDetailView::tabs)
            all.append("session " + tab);
        for (const QString &screen : std::as_const(all))
            QTest::newRow(qPrintable(screen)) << screen;
    }
    void everyScreen()
    {
        QFETCH(QString, screen);
        QVERIFY(screens->storeSessions());
        QVERIFY(FixtureSessions::write(screens->rig.root.dataRoot(),
            FixtureSessions::make("Failed one", 30, VivaPhase::failed)));
        screens->rig.store->reload();
        auto window = screens->openWindow();
        QWidget *shown = screens->show(*window, screen);
        QVERIFY2(shown, "the screen did not come up");
        const QStringList problems = unnamed(shown);
        EXPECT_NO_PROBLEMS(problems);
    }

    void menusQuestionAndPanel_data()
    {
        QTest::addColumn<QString>("which");
        for (const char *which :
            { "main menu", "session menu", "close question", "floating panel" })
            QTest::newRow(which) << which;
    }
    void menusQuestionAndPanel()
    {
        QFETCH(QString, which);
        QVERIFY(screens->storeSessions());
        auto window = screens->openWindow();
        ControllerRig &rig = screens->rig;
        QWidget *shown = nullptr;
        std::unique_ptr<QWidget> owned;
        if (which == "main menu") {
            window->mainMenu()->popup(QPoint(10, 10));
            shown = window->mainMenu();
        } else if (which == "session menu") {
            auto *menu = window->sessionMenu(rig.store->sessions().first().id);
            owned.reset(menu);
            menu->popup(QPoint(10, 10));
            shown = menu;
        } else if (which == "close question") {
            Dialogs::setResponder({});
            QVERIFY(rig.reachQuestion());
            window->close();
            QTRY_VERIFY(window->findChild<QMessageBox *>());
            shown = window->findChild<QMessageBox *>();
        } else {
            auto *panel = new FloatingPanel;
            owned.reset(panel);
            panel->show();
            shown = panel;
        }
        QVERIFY(shown);
        Screens::settle(shown);
        QStringList problems = unnamed(shown);
        // A menu's entries are its actions, children of the menu's interface.
        if (auto *menu = qobject_cast<QMenu *>(shown)) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(menu);
            QCOMPARE(iface->role(), QAccessible::PopupMenu);
            QCOMPARE(iface->childCount(), menu->actions().size());
            for (int i = 0; i < iface->childCount(); ++i) {
                QAccessibleInterface *item = iface->child(i);
                if (item->role() != QAccessible::Separator
                    && item->text(QAccessible::Name).isEmpty())
                    problems.append("unnamed menu item " + QString::number(i));
            }
        }
        EXPECT_NO_PROBLEMS(problems);
    }

    // A session row is read with what the row shows beside its title: the date and the mark.
    void sessionRowsSayTheirMark()
    {
        VivaSession marked
            = FixtureSessions::make("Final rehearsal", 10, VivaPhase::finished, 72.5);
        VivaSession failed = FixtureSessions::make("First attempt", 600, VivaPhase::failed);
        for (const VivaSession &session : { marked, failed })
            QVERIFY(FixtureSessions::write(screens->rig.root.dataRoot(), session));
        screens->rig.store->reload();
        auto window = screens->openWindow();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(window->sidebar());
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i)
            names.append(list->child(i)->text(QAccessible::Name));
        QVERIFY2(names.contains(
                     "Final rehearsal, " + SessionRow::dateText(marked.createdAt) + ", mark 72"),
            qPrintable(names.join(" | ")));
        QVERIFY2(
            names.contains("First attempt, " + SessionRow::dateText(failed.createdAt) + ", failed"),
            qPrintable(names.join(" | ")));
        QVERIFY(names.contains("Mock viva"));
    }

    // The symbol-only main menu button is announced by what it does.
    void menuButtonIsAnnounced()
    {
        auto window = screens->openWindow();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window->menuButton());
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QString("Main menu"));
        QCOMPARE(iface->role(), QAccessible::ButtonMenu);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
