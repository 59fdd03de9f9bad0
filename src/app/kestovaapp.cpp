#include "kestovaapp.h"

#include "afterpaint.h"
#include "appsettings.h"
#include "capturedevices.h"
#include "datapaths.h"
#include "examineradapter.h"
#include "floatingpanelcontrol.h"
#include "focusstyle.h"
#include "icons.h"
#include "keychain.h"
#include "knowledgebase.h"
#include "mainwindow.h"
#include "previewfeed.h"
#include "qtspeechengine.h"
#include "selftest.h"
#include "sessionstore.h"
#include "singleinstance.h"
#include "terminationsignals.h"
#include "transcribecommand.h"
#include "vivacontroller.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QSessionManager>

using namespace std::chrono_literals;

namespace {

constexpr auto stopLimit = 8s;
// The longest wait at quit for speech output to take in its stop: on a busy machine the flite
// engine may first have to synthesise what it was told to say.
constexpr auto speechWindDown = 10s;

QCoro::Task<> stopCapture(CaptureDevices &devices)
{
    if (devices.transcriber.isRunning())
        co_await devices.transcriber.stop();
    if (devices.camera.isRecording())
        co_await devices.camera.stopRecording();
    if (devices.screen.isRecording())
        co_await devices.screen.stop();
}

void runToEnd(QCoro::Task<> &task, std::chrono::milliseconds limit)
{
    QElapsedTimer waited;
    waited.start();
    while (!task.isReady() && waited.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

KestovaApp::KestovaApp(QObject *parent)
    : QObject(parent)
    , m_termination(std::make_unique<TerminationSignals>())
{
    connect(m_termination.get(), &TerminationSignals::received, this, &KestovaApp::onTermination);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, &KestovaApp::onSessionEnding,
            Qt::DirectConnection);
        app->installEventFilter(this);
    }
}

KestovaApp::~KestovaApp()
{
    shutdown();
}

void KestovaApp::setUpApplication(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Kestova"));
    QApplication::setOrganizationName(QStringLiteral("Kestova"));
    QApplication::setDesktopFileName(QStringLiteral("app.kestova.Kestova"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Through the screens' own icon lookup, which sets the theme's search paths first: the
    // themes are read once, not again at the first icon of a screen.
    QApplication::setWindowIcon(Icons::get(QStringLiteral("app.kestova.Kestova"), QString(),
        QStringLiteral(":/icons/app.kestova.Kestova.svg")));
    app.setQuitOnLastWindowClosed(false);
    // Every control shows the keyboard's focus, whatever the desktop's style draws.
    FocusStyle::install();
    // The replay plays through GStreamer, which also wrote the movies; Qt 6.4's FFmpeg back end
    // crashed here with a sound output and no sound device. Read when the first player is made.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

SessionStore *KestovaApp::store()
{
    if (!m_store)
        m_store = std::make_unique<SessionStore>();
    return m_store.get();
}

AppSettings *KestovaApp::settings()
{
    if (!m_settings) {
        // The keyring is asked for the API key once the window is on the screen.
        m_settings = std::make_unique<AppSettings>(nullptr, QString());
    }
    return m_settings.get();
}

KnowledgeBase *KestovaApp::kb()
{
    if (!m_kb)
        m_kb = std::make_unique<KnowledgeBase>(DataPaths::root());
    return m_kb.get();
}

CaptureDevices *KestovaApp::devices()
{
    if (!m_devices) {
        m_devices = std::make_unique<CaptureDevices>();
        QObject::connect(settings(), &AppSettings::examinerVoiceChanged, m_devices.get(),
            [devices = m_devices.get()] { devices->chooseVoice(); });
    }
    return m_devices.get();
}

VivaController *KestovaApp::controller()
{
    if (!m_controller) {
        m_controller = std::make_unique<VivaController>(
            devices()->controllerDevices(), makeExaminerFactory());
        m_controller->setPanelFactory(
            FloatingPanelControl::factory([this](FloatingPanelControl &c) {
                PreviewFeed::attach(devices()->camera, c.preview());
                // After the presentation the student comes back to the main window.
                c.setBringAppToFront([this] {
                    if (!m_window)
                        return;
                    m_window->showNormal();
                    m_window->raise();
                    m_window->activateWindow();
                });
            }));
    }
    return m_controller.get();
}

MainWindow *KestovaApp::mainWindow()
{
    if (!m_window) {
        m_window = std::make_unique<MainWindow>(store(), settings(), kb(), controller(), devices());
        // The window first; then the cameras, displays and sound server and the keyring, and the
        // movies a crash left unfinished get their real length back, in the background.
        AfterPaint::run(m_window.get(), [this] { lookForDevices(); });
    }
    return m_window.get();
}

QCoro::Task<> KestovaApp::lookForDevices()
{
    const QPointer<KestovaApp> self(this);
    CaptureDevices::repairUnfinishedMovies(*store());
    QCoro::Task<> discovering = devices()->discover();
    // Meanwhile: the keyring may take a moment (or ask to be unlocked). A key typed into the
    // settings window in that time stays.
    const std::optional<QString> key = Keychain::read();
    if (!self)
        co_return;
    if (key && m_settings->apiKey().isEmpty())
        m_settings->setApiKey(*key);
    co_await std::move(discovering);
    if (self && !m_shutDown)
        m_devices->prepareSpeech();
}

void KestovaApp::onTermination()
{
    if (m_window)
        m_window->quitWithoutAsking();
    // Also without a window to close: the event loop ends and shutdown() does the rest.
    QCoreApplication::exit(0);
}

void KestovaApp::onSessionEnding(QSessionManager &manager)
{
    Q_UNUSED(manager)
    // The session manager may stop the program right after this returns, so nothing waits
    // here; the movies are finished when the order to quit comes.
    if (m_controller)
        m_controller->keepOpenAnswer();
    if (m_window)
        m_window->saveWindowState();
}

bool KestovaApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && m_window
        && m_window->isVisible())
        m_window->quitWithoutAsking();
    return QObject::eventFilter(watched, event);
}

void KestovaApp::shutdown()
{
    if (std::exchange(m_shutDown, true))
        return;
    if (m_window) {
        m_window->saveWindowState();
        m_window->hide();
    }
    if (m_devices && m_devices->isDiscovering()) {
        // GStreamer may still be starting on its thread; it is not left running at exit.
        QCoro::Task<> discovering = m_devices->discover();
        runToEnd(discovering, stopLimit);
    }
    // What the student has said is saved before the recordings stop; the movies are finished.
    if (m_controller) {
        QCoro::Task<> interrupting = m_controller->interrupt();
        runToEnd(interrupting, stopLimit);
    }
    // Qt Multimedia's PulseAudio back end can abort when an audio stream is still open as the
    // process exits: speech output is stopped and released while the event loop can still wind
    // it down (the speaker itself is not stopped first: that is not safe at every moment).
    QtSpeechEngine::releaseSharedEngines(speechWindDown);
    if (m_devices) {
        QCoro::Task<> stopping = stopCapture(*m_devices);
        runToEnd(stopping, stopLimit);
    }
    m_window.reset();
    m_controller.reset();
    m_devices.reset();
}

int runKestova(int argc, char **argv, const std::function<void(KestovaApp &app)> &started)
{
    // Before anything opens a display: the self test runs headless and makes its own objects.
    SelfTest::runIfRequested(argc, argv);
    TranscribeCommand::runIfRequested(argc, argv);

    QApplication app(argc, argv);
    KestovaApp::setUpApplication(app);
    // Before the start-up repair and the devices: a second start only brings the first forward.
    SingleInstance instance(DataPaths::root());
    if (const std::optional<int> handedOver = instance.claim())
        return *handedOver;
    int status = 0;
    {
        KestovaApp kestova;
        MainWindow *window = kestova.mainWindow();
        instance.setWindow(window);
        QObject::connect(
            window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        window->show();
        if (started)
            started(kestova);
        status = QApplication::exec();
        kestova.shutdown();
    }
    return status;
}
