#include "mainwindow.h"

#include "aboutdialog.h"
#include "appsettings.h"
#include "datapaths.h"
#include "desktop.h"
#include "dialogs.h"
#include "helpwindow.h"
#include "livevivaview.h"
#include "placeholderpage.h"
#include "progressdashboard.h"
#include "rubriceditorview.h"
#include "rubriclibrary.h"
#include "sessiondetailview.h"
#include "sessionstore.h"
#include "settingsview.h"
#include "shortcutlist.h"
#include "shortcutswindow.h"
#include "sidebar.h"
#include "sidebarheader.h"
#include "vivacontroller.h"
#include "windowgeometry.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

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
    , m_detailScroll(new QScrollArea)
    , m_arguments(QCoreApplication::arguments())
{
    setObjectName("main");
    setWindowTitle(QStringLiteral("Kestova"));
    makeMenu();

    auto *sidebarPane = new QWidget;
    sidebarPane->setObjectName("main.sidebarPane");
    sidebarPane->setMinimumWidth(200);
    auto *sidebarColumn = new QVBoxLayout(sidebarPane);
    sidebarColumn->setContentsMargins(0, 0, 0, 0);
    sidebarColumn->setSpacing(0);
    auto *header = new SidebarHeader(m_menu, sidebarPane);
    m_menuButton = header->menuButton();
    sidebarColumn->addWidget(header);
    sidebarColumn->addWidget(m_sidebar, 1);

    m_detail->setObjectName("detail");
    // Below a page's own minimum (a small screen, a large font) the page scrolls instead of
    // making the window larger than the screen.
    m_detailScroll->setObjectName("detail.scroll");
    m_detailScroll->setWidgetResizable(true);
    m_detailScroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own: the focus moves through the page, which scrolls to show it.
    m_detailScroll->setFocusPolicy(Qt::NoFocus);
    m_detailScroll->setWidget(m_detail);
    m_split = new QSplitter(Qt::Horizontal);
    m_split->setObjectName("main.split");
    m_split->addWidget(sidebarPane);
    m_split->addWidget(m_detailScroll);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, false);
    m_split->setStretchFactor(1, 1);
    // The session page needs about 850 pixels before it scrolls sideways.
    m_split->setSizes({ 240, 860 });
    setCentralWidget(m_split);

    fitToScreen();
    WindowGeometry::restore(this, m_split, *m_settings->userSettings());

    connect(m_sidebar, &Sidebar::itemChosen, this, &MainWindow::select);
    connect(m_sidebar, &Sidebar::sessionMenuRequested, this,
        [this](const QUuid &id, const QPoint &globalPos) {
            QMenu *menu = sessionMenu(id);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(globalPos);
        });
    connect(m_store, &SessionStore::sessionsChanged, this, &MainWindow::onSessionsChanged);

    m_sidebar->setCurrentItem(m_selection);
    rebuildPage();
}

MainWindow::~MainWindow()
{
    delete m_settingsWindow;
    delete m_shortcutsWindow;
    delete m_helpWindow;
    delete m_aboutWindow;
}

void MainWindow::makeMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName("main.menu");
    m_menu->setAccessibleName(tr("Main menu"));
    const auto add = [this](const QString &text, const char *name, const QList<QKeySequence> &keys,
                         void (MainWindow::*slot)()) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        // The window's actions answer their keys whether or not the menu is open.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        m_menu->addAction(action);
        return action;
    };
    add(tr("Settings…"), "main.settings", ShortcutList::settings(), &MainWindow::showSettings);
    m_menu->addSeparator();
    add(tr("Keyboard Shortcuts"), "main.shortcuts", ShortcutList::shortcuts(),
        &MainWindow::showShortcuts);
    add(tr("Help"), "main.help", ShortcutList::help(), &MainWindow::showHelp);
    add(tr("About Kestova"), "main.about", {}, &MainWindow::showAbout);
    m_menu->addSeparator();
    add(tr("Quit"), "main.quit", ShortcutList::quit(), &MainWindow::quit);

    // F10 opens the menu, as in GNOME applications.
    auto *open = new QAction(tr("Main menu"), this);
    open->setObjectName("main.openMenu");
    open->setShortcuts(ShortcutList::mainMenu());
    open->setShortcutContext(Qt::WindowShortcut);
    connect(open, &QAction::triggered, this, [this] {
        if (!m_menuButton || m_menu->isVisible())
            return;
        m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
        m_menu->setActiveAction(m_menu->actions().value(0));
    });
    addAction(open);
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
    QWidget *old = m_page;
    m_page = makeDetailPage(m_selection);
    m_pageHasSession
        = m_selection.is(SidebarItem::Kind::session) && m_store->session(m_selection.id);
    m_detail->addWidget(m_page);
    m_detail->setCurrentWidget(m_page);
    // The shown page's title (the session's, "Progress", "Mock viva") leads the window's.
    connect(m_page, &QWidget::windowTitleChanged, this, &MainWindow::updateTitle);
    updateTitle();
    if (old) {
        m_detail->removeWidget(old);
        old->deleteLater();
    }
}

void MainWindow::updateTitle()
{
    const QString page = m_page ? m_page->windowTitle() : QString();
    setWindowTitle(
        page.isEmpty() ? QStringLiteral("Kestova") : page + QStringLiteral(" — Kestova"));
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

namespace {

void bringUp(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void MainWindow::showSettings()
{
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsView(m_settings, m_kb, this);
    bringUp(m_settingsWindow);
}

void MainWindow::showShortcuts()
{
    if (!m_shortcutsWindow)
        m_shortcutsWindow = new ShortcutsWindow(this);
    bringUp(m_shortcutsWindow);
}

void MainWindow::showHelp()
{
    if (!m_helpWindow)
        m_helpWindow
            = new HelpWindow(DataPaths::root(), m_settings->userSettings()->fileName(), this);
    bringUp(m_helpWindow);
}

void MainWindow::showAbout()
{
    if (!m_aboutWindow)
        m_aboutWindow = new AboutDialog(this);
    bringUp(m_aboutWindow);
}

bool MainWindow::canMoveToTrash(const QUuid &id) const
{
    const std::optional<VivaSession> &running = m_controller->session();
    return !(running && running->id == id && vivaRunning());
}

bool MainWindow::vivaRunning() const
{
    return ::vivaRunning(m_controller->stage());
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
    // The window's screen decides its minimum, also after a move to another screen.
    if (QWindow *handle = windowHandle()) {
        connect(
            handle, &QWindow::screenChanged, this, &MainWindow::watchScreen, Qt::UniqueConnection);
        watchScreen(handle->screen());
    }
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

void MainWindow::watchScreen(QScreen *screen)
{
    if (m_watchedScreen)
        disconnect(m_watchedScreen, nullptr, this, nullptr);
    m_watchedScreen = screen;
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen);
    fitToScreen();
}

void MainWindow::fitToScreen()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    QMargins frame = WindowGeometry::assumedFrame;
    if (isVisible() && frameGeometry() != geometry()) {
        // The window manager's own frame, once it has one.
        const QRect outer = frameGeometry();
        const QRect inner = geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
            outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QRect available = screen->availableGeometry();
    setMinimumSize(WindowGeometry::minimumFor(available, frame));
    // A window from a larger screen, or one whose frame turned out wider than assumed, is
    // brought back within this one.
    if (isVisible() && !isMaximized() && !isFullScreen()) {
        const QRect client = WindowGeometry::fitted(geometry(), frame, available);
        if (client != geometry())
            setGeometry(client);
    }
}

void MainWindow::saveWindowState() const
{
    WindowGeometry::save(this, m_split, *m_settings->userSettings());
}

void MainWindow::quit()
{
    close();
}

void MainWindow::quitWithoutAsking()
{
    m_quitDecided = true;
    close();
}

void MainWindow::askToQuit()
{
    const bool questioning = m_controller->session() && !m_controller->session()->turns.isEmpty();
    const QString text = questioning
        ? tr("What you have said so far is saved and the recordings are finished. You can "
             "resume the questions later from the session in the sidebar.")
        : tr("What you have said so far is saved and the recordings are finished.");
    // Whatever the viva does meanwhile, the choice to quit stands. The window closes once the
    // close being refused now is over.
    Dialogs::confirm(this, tr("End the viva and quit?"), text, tr("Quit"), [this] {
        QMetaObject::invokeMethod(this, &MainWindow::quitWithoutAsking, Qt::QueuedConnection);
    });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_quitDecided && vivaRunning()) {
        event->ignore();
        askToQuit();
        return;
    }
    saveWindowState();
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}
