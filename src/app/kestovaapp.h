#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class AppSettings;
class CaptureDevices;
class KnowledgeBase;
class MainWindow;
class QApplication;
class QSessionManager;
class SessionStore;
class TerminationSignals;
class VivaController;

// The application: its four shared objects, each made on first use and handed to the screens,
// the capture devices behind the controller, and the main window. Shutting down saves a viva
// under way, stops speech output, recognition and recording and releases the audio objects
// while the application object still exists. Window close, Quit, SIGTERM and the end of the
// desktop session all end there.
class KestovaApp : public QObject
{
    Q_OBJECT

public:
    explicit KestovaApp(QObject *parent = nullptr);
    ~KestovaApp() override;

    // Name, desktop file name and icon of the application object; closing the main window is
    // what quits (the settings window and the floating panel never keep the application up).
    static void setUpApplication(QApplication &app);

    SessionStore *store();
    AppSettings *settings();
    KnowledgeBase *kb();
    CaptureDevices *devices();
    VivaController *controller();
    MainWindow *mainWindow();

    // Idempotent; the destructor calls it. A viva under way is interrupted first: what the
    // student has said is saved and the movies are finished.
    void shutdown();

    // SIGTERM, SIGINT or SIGHUP: the program ends as after Quit, without asking, status 0.
    void onTermination();
    // The desktop session ends (logout): the open answer is saved at once, and closing the
    // window no longer asks, since the session manager's order to quit follows.
    void onSessionEnding(QSessionManager &manager);

protected:
    // The application's quit (the session manager's order among them) is decided: the main
    // window closes without asking.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> lookForDevices();

    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<KnowledgeBase> m_kb;
    std::unique_ptr<CaptureDevices> m_devices;
    std::unique_ptr<VivaController> m_controller;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TerminationSignals> m_termination;
    bool m_shutDown = false;
};

// The program after its self test: the application object, the main window shown, the event
// loop, the shutdown. `started` runs once the window is shown (tests drive the real program
// with it). Returns the exit status.
int runKestova(int argc, char **argv, const std::function<void(KestovaApp &app)> &started = {});
