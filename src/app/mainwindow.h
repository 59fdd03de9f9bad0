#pragma once

#include "sidebaritem.h"
#include "vivasession.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <optional>

class AppSettings;
class CaptureDevices;
class KnowledgeBase;
class QMenu;
class QScreen;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolButton;
class SessionStore;
class Sidebar;
class VivaController;

// The main window: the sidebar (practice entries and the stored sessions) beside the detail
// pane that shows the selected entry's screen. It alone changes the selection; its pages ask
// for changes through their signals.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(SessionStore *store, AppSettings *settings, KnowledgeBase *kb,
        VivaController *controller, CaptureDevices *devices /* may be null in tests */,
        QWidget *parent = nullptr);
    ~MainWindow() override;

    SidebarItem selection() const { return m_selection; }
    // Selects the item and shows its page; selecting the shown item again keeps its page.
    void select(const SidebarItem &item);
    QWidget *detailPage() const { return m_page; }
    Sidebar *sidebar() const { return m_sidebar; }

    // The command line the options are read from: the application's unless set (by tests).
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    // The tab a session's detail screen opens on: "replay" with "--replay", else "results".
    QString firstTab() const;

    // The settings window, made on first use; one for the window's life.
    void showSettings();
    QWidget *settingsWindow() const { return m_settingsWindow; }
    // The main menu's other windows, made on first use like the settings window.
    void showShortcuts();
    void showHelp();
    void showAbout();
    QWidget *shortcutsWindow() const { return m_shortcutsWindow; }
    QWidget *helpWindow() const { return m_helpWindow; }
    QWidget *aboutWindow() const { return m_aboutWindow; }
    // The menu behind the sidebar header's button (Settings, Keyboard Shortcuts, Help, About
    // Kestova, Quit).
    QMenu *mainMenu() const { return m_menu; }
    QToolButton *menuButton() const { return m_menuButton; }
    QSplitter *splitter() const { return m_split; }

    // Whether a viva is under way (starting, presenting, the examiner thinking, answering,
    // marking): closing the window then asks first.
    bool vivaRunning() const;
    // Closes the window, and so quits, asking "End the viva and quit?" first during a viva.
    void quit();
    // Closes without asking: the decision is made (the question answered, the program told
    // to end by the system).
    void quitWithoutAsking();
    // Keeps the window's size, position and splitter for the next run.
    void saveWindowState() const;

    // A session row's context menu, owned by the caller.
    QMenu *sessionMenu(const QUuid &id);
    // False for the running viva's own session: its folder is still being written.
    bool canMoveToTrash(const QUuid &id) const;
    // Asks to move the session to the Trash; pendingDelete() holds it while the dialog is up.
    void requestDelete(const VivaSession &session);
    const std::optional<VivaSession> &pendingDelete() const { return m_pendingDelete; }
    // Shows the session's folder in the file manager.
    void reveal(const QUuid &id);
    // Shows "Mock viva", then reopens the session's questions there.
    void resume(const VivaSession &session);

Q_SIGNALS:
    // The start-up work after the first show is done (configuration, launch options).
    void appeared();
    // The window was closed: the application quits.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void makeMenu();
    void askToQuit();
    // Keeps the minimum size within the screen's available area.
    void fitToScreen();
    void watchScreen(QScreen *screen);
    QWidget *makeDetailPage(const SidebarItem &item);
    void rebuildPage();
    void updateTitle();
    void appear();
    void onSessionsChanged();
    void moveToTrash();

    SessionStore *m_store;
    AppSettings *m_settings;
    KnowledgeBase *m_kb;
    VivaController *m_controller;
    CaptureDevices *m_devices;

    Sidebar *m_sidebar;
    QStackedWidget *m_detail;
    QScrollArea *m_detailScroll;
    QSplitter *m_split = nullptr;
    QMenu *m_menu = nullptr;
    QToolButton *m_menuButton = nullptr;
    QWidget *m_page = nullptr;
    bool m_pageHasSession = false;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_shortcutsWindow;
    QPointer<QWidget> m_helpWindow;
    QPointer<QWidget> m_aboutWindow;
    QPointer<QScreen> m_watchedScreen;
    bool m_quitDecided = false;

    SidebarItem m_selection = SidebarItem::newViva();
    std::optional<VivaSession> m_pendingDelete;
    QStringList m_arguments;
    bool m_appeared = false;
};
