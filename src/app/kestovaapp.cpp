#include "kestovaapp.h"

#include "appsettings.h"
#include "capturedevices.h"
#include "datapaths.h"
#include "examineradapter.h"
#include "floatingpanelcontrol.h"
#include "knowledgebase.h"
#include "mainwindow.h"
#include "previewfeed.h"
#include "qtspeechengine.h"
#include "selftest.h"
#include "transcribecommand.h"
#include "sessionstore.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QIcon>

using namespace std::chrono_literals;

namespace {

constexpr auto stopLimit = 8s;
constexpr auto speechWindDown = 1500ms;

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
{ }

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
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.kestova.Kestova"),
        QIcon(QStringLiteral(":/icons/app.kestova.Kestova.svg"))));
    app.setQuitOnLastWindowClosed(false);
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
    if (!m_settings)
        m_settings = std::make_unique<AppSettings>();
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
        // Movies a crash left unfinished get their real length back, in the background.
        CaptureDevices::repairUnfinishedMovies(*store());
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
    }
    return m_window.get();
}

void KestovaApp::shutdown()
{
    if (std::exchange(m_shutDown, true))
        return;
    if (m_window)
        m_window->hide();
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
    int status = 0;
    {
        KestovaApp kestova;
        MainWindow *window = kestova.mainWindow();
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
