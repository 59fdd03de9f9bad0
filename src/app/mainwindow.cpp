/*
 * Joins the sidebar, the detail pane and the session actions of the main window. A choice in the
 * sidebar, a signal from a page or a launch option goes through select(), which stores the item in
 * m_selection and has rebuildPage() make a page for it. Changes in the store reach the shown
 * session through onSessionsChanged(), which prefers updating the page to rebuilding it. Deleting
 * takes two steps linked by m_pendingDelete: requestDelete() asks, moveToTrash() acts. The
 * controller is configured in appear(), which is queued by the first show event.
 */
#include "mainwindow.h"

#include "desktop.h"
#include "dialogs.h"
#include "livevivaview.h"
#include "placeholderpage.h"
#include "progressdashboard.h"
#include "rubriceditorview.h"
#include "rubriclibrary.h"
#include "sessiondetailview.h"
#include "sessionstore.h"
#include "settingsview.h"
#include "sidebar.h"
#include "vivacontroller.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>

namespace {

// The stages in which a viva writes its session folder.
bool vivaRunning(const VivaStage &stage)
{
    using K = VivaStage::Kind;
    switch (stage.kind) {
    case K::starting:
    case K::presenting:
    case K::examinerThinking:
    case K::answering:
    case K::marking:
        return true;
    case K::idle:
    case K::done:
    case K::error:
        return false;
    }
    return false;
}

} // namespace

MainWindow::MainWindow(SessionStore *store, AppSettings *settings, KnowledgeBase *kb,
    VivaController *controller, CaptureDevices *devices, QWidget *parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_settings(settings)
    , m_kb(kb)
    , m_controller(controller)
    , m_devices(devices)
    , m_sidebar(new Sidebar(store))
    , m_detail(new QStackedWidget)
    , m_arguments(QCoreApplication::arguments())
{
    setObjectName("main");
    setWindowTitle(QStringLiteral("Kestova"));
    setMinimumSize(1100, 720);

    m_sidebar->setMinimumWidth(230);
    m_detail->setObjectName("detail");
    auto *split = new QSplitter(Qt::Horizontal);
    split->setObjectName("main.split");
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setCollapsible(0, false);
    split->setCollapsible(1, false);
    // Extra width goes to the detail pane when the window grows, while the sidebar stays near its
    // starting 260 pixels.
    split->setStretchFactor(1, 1);
    split->setSizes({ 260, 840 });
    setCentralWidget(split);

    auto *settingsAction = new QAction(tr("Settings…"), this);
    settingsAction->setObjectName("main.settings");
    QList<QKeySequence> keys { QKeySequence(QStringLiteral("Ctrl+,")) };
    // A platform may have no Preferences shortcut, or may use Ctrl+, for it as well, so it is
    // added only if it exists and is not in the list yet.
    const QKeySequence preferences(QKeySequence::Preferences);
    if (!preferences.isEmpty() && !keys.contains(preferences))
        keys.append(preferences);
    settingsAction->setShortcuts(keys);
    connect(settingsAction, &QAction::triggered, this, &MainWindow::showSettings);
    addAction(settingsAction);

    connect(m_sidebar, &Sidebar::itemChosen, this, &MainWindow::select);
    connect(m_sidebar, &Sidebar::sessionMenuRequested, this,
        [this](const QUuid &id, const QPoint &globalPos) {
            QMenu *menu = sessionMenu(id);
            // popup() returns at once, so the menu cannot be deleted at the end of this lambda;
            // the attribute ties its life to its closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(globalPos);
        });
    connect(m_store, &SessionStore::sessionsChanged, this, &MainWindow::onSessionsChanged);

    m_sidebar->setCurrentItem(m_selection);
    rebuildPage();
}

MainWindow::~MainWindow()
{
    // Deletes the settings window while this object's members still exist. The QPointer reads null
    // if the window was never made or is already gone, and deleting null does nothing.
    delete m_settingsWindow;
}

QString MainWindow::firstTab() const
{
    return m_arguments.contains(QLatin1String("--replay")) ? QStringLiteral("replay")
                                                           : QStringLiteral("results");
}

void MainWindow::select(const SidebarItem &item)
{
    // The sidebar is told even if the page then stays, because the request may come from a page or
    // a launch option and not from the sidebar itself.
    m_sidebar->setCurrentItem(item);
    if (item == m_selection && m_page)
        return;
    // rebuildPage() takes the item from m_selection, so this has to be stored first.
    m_selection = item;
    rebuildPage();
}

// One block per page; a screen that is not in this build is a page naming it.
QWidget *MainWindow::makeDetailPage(const SidebarItem &item)
{
    switch (item.kind) {
    case SidebarItem::Kind::newViva: {
        auto *live = new LiveVivaView(m_controller, m_store, m_settings, m_kb, m_devices);
        connect(live, &LiveVivaView::openSessionRequested, this,
            [this](const QUuid &id) { select(SidebarItem::session(id)); });
        connect(live, &LiveVivaView::settingsRequested, this, &MainWindow::showSettings);
        return live;
    }
    case SidebarItem::Kind::progress: {
        auto *progress = new ProgressDashboard(RubricLibrary::shared().active(), m_store);
        connect(progress, &ProgressDashboard::selectRequested, this,
            [this](const QUuid &id) { select(SidebarItem::session(id)); });
        return progress;
    }
    case SidebarItem::Kind::rubric: {
        return new RubricEditorView();
    }
    case SidebarItem::Kind::session: {
        // A selected id can outlast its session. The page for a missing one is a placeholder,
        // which onSessionsChanged() replaces if the session returns.
        const std::optional<VivaSession> session = m_store->session(item.id);
        if (!session)
            return new PlaceholderPage(tr("Session not found"), QStringLiteral("detail.notFound"));
        auto *page = new SessionDetailView(*session, m_store, m_controller, firstTab());
        connect(page, &SessionDetailView::resumeRequested, this, &MainWindow::resume);
        return page;
    }
    }
    return nullptr;
}

void MainWindow::rebuildPage()
{
    // The request may come from a signal of the old page itself, such as openSessionRequested, so
    // that page is kept until the new one is showing and is then left to the event loop to delete.
    QWidget *old = m_page;
    m_page = makeDetailPage(m_selection);
    // Remembers whether the page was made for a session that exists, which onSessionsChanged()
    // compares with the store's later answer.
    m_pageHasSession
        = m_selection.is(SidebarItem::Kind::session) && m_store->session(m_selection.id);
    m_detail->addWidget(m_page);
    m_detail->setCurrentWidget(m_page);
    if (old) {
        m_detail->removeWidget(old);
        old->deleteLater();
    }
}

void MainWindow::onSessionsChanged()
{
    // The selected session's page is rebuilt only when the session disappears (or returns);
    // otherwise it is handed the newer copy.
    if (!m_selection.is(SidebarItem::Kind::session))
        return;
    const std::optional<VivaSession> session = m_store->session(m_selection.id);
    // If the page had a session and the store now has none, it has disappeared; if the page had
    // none and the store now has one, it has returned. Both cases need another kind of page, while
    // equal answers leave the page in place.
    if (session.has_value() != m_pageHasSession)
        rebuildPage();
    else if (auto *detail = qobject_cast<SessionDetailView *>(m_page); detail && session)
        detail->setSession(*session); // the newer copy keeps the chosen tab
}

void MainWindow::showSettings()
{
    // One window serves all calls while it lives; if it has been deleted, the QPointer is null
    // again and a new one is made.
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsView(m_settings, m_kb, this);
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

bool MainWindow::canMoveToTrash(const QUuid &id) const
{
    // Both conditions must hold to block the move: the id is that of the controller's session, and
    // the stage counts as running. The same session in the done or error stage can be moved.
    const std::optional<VivaSession> &running = m_controller->session();
    return !(running && running->id == id && vivaRunning(m_controller->stage()));
}

QMenu *MainWindow::sessionMenu(const QUuid &id)
{
    auto *menu = new QMenu(this);
    menu->setObjectName("sidebar.menu");
    QAction *reveal = menu->addAction(tr("Reveal in file manager"));
    reveal->setObjectName("sidebar.reveal");
    connect(reveal, &QAction::triggered, this, [this, id] { this->reveal(id); });
    QAction *trash = menu->addAction(tr("Move to Trash…"));
    trash->setObjectName("sidebar.trash");
    // This state is fixed when the menu is made, so moveToTrash() checks again before it removes
    // anything.
    trash->setEnabled(canMoveToTrash(id));
    connect(trash, &QAction::triggered, this, [this, id] {
        // The menu holds only the id and looks the session up when the action is chosen, so it
        // passes on the current copy, or does nothing if the session has gone.
        if (const std::optional<VivaSession> session = m_store->session(id))
            requestDelete(*session);
    });
    return menu;
}

void MainWindow::reveal(const QUuid &id)
{
    Desktop::reveal(m_store->folder(id));
}

void MainWindow::requestDelete(const VivaSession &session)
{
    // Stored before the dialog opens, because the confirming callback carries no session and
    // moveToTrash() reads it from here. The other callback empties it again.
    m_pendingDelete = session;
    Dialogs::confirm(
        this, tr("Move this session and its recordings to the Trash?"), QString(),
        tr("Move to Trash"), [this] { moveToTrash(); }, [this] { m_pendingDelete.reset(); });
}

void MainWindow::moveToTrash()
{
    if (!m_pendingDelete)
        return;
    // Takes the session out and empties m_pendingDelete in one step, so a repeated call finds
    // nothing to do, and the early return below leaves no request behind.
    const VivaSession session = *std::exchange(m_pendingDelete, std::nullopt);
    // A viva may have started on this session while the dialog was up.
    if (!canMoveToTrash(session.id))
        return;
    // Moves away before the removal, so that the selection does not name a removed session, whose
    // page would be "Session not found".
    if (m_selection == SidebarItem::session(session.id))
        select(SidebarItem::newViva());
    m_store->remove(session);
}

void MainWindow::resume(const VivaSession &session)
{
    // The live page is shown first, so it is already following stageChanged when the controller
    // starts to resume. The page that asked is only due for deletion by the event loop and still
    // exists during this call.
    select(SidebarItem::newViva());
    // The task runs on by itself; its outcome shows in the controller's state.
    m_controller->resume(session);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    // After the window is on screen, once: later show events (un-minimising) do nothing.
    QMetaObject::invokeMethod(this, &MainWindow::appear, Qt::QueuedConnection);
}

void MainWindow::appear()
{
    m_controller->configure(m_store, m_settings, m_kb);
    m_controller->loadDemoQA(m_arguments);
    // The options are applied in this order, so with both --open-latest and --rubric the rubric
    // page is the one left showing. An empty store makes --open-latest do nothing.
    const QList<VivaSession> sessions = m_store->sessions();
    if (m_arguments.contains(QLatin1String("--open-latest")) && !sessions.isEmpty())
        select(SidebarItem::session(sessions.first().id));
    if (m_arguments.contains(QLatin1String("--rubric")))
        select(SidebarItem::rubric());
    Q_EMIT appeared();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // An event that is not accepted means the window stays open, so closed() must not be sent
    // then.
    if (event->isAccepted())
        Q_EMIT closed();
}
