// The set-up screen over the real capture objects: the camera from a GStreamer test source
// fills the preview once the session runs (the spinner until then), one camera offers no
// picker, and without an X11 display the screen-recording help stands in for the display
// picker, with the recorder's own reason.

#include "screens.h"

#include "appsettings.h"
#include "aspectpreview.h"
#include "camerapreview.h"
#include "capturedevices.h"
#include "fakeexaminer.h"
#include "knowledgebase.h"
#include "livevivaview.h"
#include "rubriclibrary.h"
#include "screenpicker.h"
#include "sessionstore.h"
#include "setupview.h"
#include "tempdataroot.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <functional>
#include <memory>

namespace {

// The real capture objects under a controller and the live viva view, on a temporary data
// root; `beforeDevices` runs before the capture objects are made (they read the settings).
struct CaptureWorld
{
    explicit CaptureWorld(const std::function<void()> &beforeDevices = {})
        : file(root.path() + "/settings.ini", QSettings::IniFormat)
        , settings(&file, "sk-test")
        , store(root.dataRoot())
        , kb(root.dataRoot())
        , rubrics(root.dataRoot() + "/Rubrics",
              std::make_unique<QSettings>(root.path() + "/rubrics.ini", QSettings::IniFormat))
        , devices((beforeDevices ? beforeDevices() : void(), std::make_unique<CaptureDevices>()))
        , controller(
              devices->controllerDevices(), FakeExaminer::factory(std::make_shared<ExaminerLog>()))
    {
        controller.setRubricLibrary(&rubrics);
        controller.configure(&store, &settings, &kb);
        view = std::make_unique<LiveVivaView>(&controller, &store, &settings, &kb, devices.get());
        view->setRubricLibrary(&rubrics);
        view->resize(1100, 720);
    }

    SetupView *setup() const { return qobject_cast<SetupView *>(view->currentScreen()); }

    TempDataRoot root;
    QSettings file;
    AppSettings settings;
    SessionStore store;
    KnowledgeBase kb;
    RubricLibrary rubrics;
    std::unique_ptr<CaptureDevices> devices;
    VivaController controller;
    std::unique_ptr<LiveVivaView> view;
};

} // namespace

namespace {

// The set-up screen over the real capture objects, an examiner that is never asked, and a fresh
// data root; made after the test has set the environment the capture objects read.
struct SetupWorld
{
    TempDataRoot root;
    QSettings file { root.path() + "/settings.ini", QSettings::IniFormat };
    AppSettings settings { &file, "sk-test" };
    SessionStore store { root.dataRoot() };
    KnowledgeBase kb { root.dataRoot() };
    CaptureDevices devices;
    VivaController controller { devices.controllerDevices(),
        FakeExaminer::factory(std::make_shared<ExaminerLog>()) };
    std::unique_ptr<LiveVivaView> view;

    SetupWorld()
    {
        controller.configure(&store, &settings, &kb);
        view = std::make_unique<LiveVivaView>(&controller, &store, &settings, &kb, &devices);
        view->resize(1100, 720);
    }
    SetupView *setup() const { return qobject_cast<SetupView *>(view->currentScreen()); }
};

} // namespace

class TestSetupCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void previewPickersAndScreenHelp()
    {
        qputenv("KESTOVA_CAMERA_SOURCE", "videotestsrc is-live=true pattern=ball");
        qputenv("KESTOVA_MIC_SOURCE", "audiotestsrc is-live=true wave=silence");
        CaptureWorld world;
        CaptureDevices &devices = *world.devices;
        LiveVivaView &view = *world.view;
        SetupView *setup = world.setup();
        QVERIFY(setup);
        FIND_NAMED(AspectPreview, preview, setup, "setup.preview");
        QVERIFY(preview->isWaiting());
        bool relaunched = false;
        setup->screenPicker()->setRelauncher([&] { relaunched = true; });

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(devices.camera.isRunning(), 15000);
        QVERIFY(!preview->isWaiting());
        QTRY_VERIFY_WITH_TIMEOUT(!preview->preview()->frame().isNull(), 10000);
        QCOMPARE(devices.camera.cameras().size(), 1);
        FIND_NAMED(QWidget, cameraPicker, setup, "setup.cameraPicker");
        QVERIFY(!cameraPicker->isVisible());

        QTRY_VERIFY(devices.screen.permissionDenied());
        FIND_NAMED(QWidget, help, setup, "setup.screenHelp");
        FIND_NAMED(QWidget, display, setup, "setup.display");
        QVERIFY(help->isVisible());
        QVERIFY(!display->isVisible());
        FIND_NAMED(QLabel, error, setup, "setup.screenError");
        QCOMPARE(error->text(), devices.screen.lastError());
        QVERIFY2(error->text().contains("X11"), qPrintable(error->text()));
        QCOMPARE(error->textFormat(), Qt::PlainText);
        // Only the relaunch has a meaning here: no access request, no privacy settings page.
        const QList<QPushButton *> buttons = help->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QString("Relaunch app"));
        buttons[0]->click();
        QVERIFY(relaunched);
        Screens::save(&view, "setup-camera-screen-help");
    }

    // A computer without a camera: the preview says so on its black, and no spinner turns for
    // a camera that will never come.
    void noCameraIsSaidInThePreview()
    {
        qunsetenv("KESTOVA_CAMERA_SOURCE");
        qputenv("KESTOVA_MIC_SOURCE", "audiotestsrc is-live=true wave=silence");
        CaptureWorld world;
        CaptureDevices &devices = *world.devices;
        LiveVivaView &view = *world.view;
        view.show();
        SetupView *setup = world.setup();
        QVERIFY(setup);
        FIND_NAMED(AspectPreview, preview, setup, "setup.preview");
        QTRY_VERIFY_WITH_TIMEOUT(!devices.camera.lastError().isEmpty(), 15000);
        if (!devices.camera.cameras().isEmpty())
            QSKIP("this computer has a camera");
        QCOMPARE(preview->preview()->placeholder(), AspectPreview::noCameraText());
        for (QWidget *child : preview->findChildren<QWidget *>())
            QVERIFY2(child == preview->preview() || !child->isVisible(), "a spinner still turns");
        Screens::save(&view, "setup-no-camera");
    }

    void placeholderTexts_data()
    {
        QTest::addColumn<bool>("anyCamera");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("text");
        QTest::newRow("starting") << true << false << ""
                                  << "";
        QTest::newRow("running") << true << true << ""
                                 << "";
        QTest::newRow("running after a failed recording")
            << true << true << "Camera recording: disk full"
            << "";
        QTest::newRow("none found")
            << false << false << "No camera available." << AspectPreview::noCameraText();
        QTest::newRow("none found, microphone running")
            << false << true << "No camera available." << AspectPreview::noCameraText();
        QTest::newRow("stopped") << true << false << "Camera session stopped: device lost"
                                 << "Camera session stopped: device lost";
    }
    void placeholderTexts()
    {
        QFETCH(bool, anyCamera);
        QFETCH(bool, running);
        QFETCH(QString, lastError);
        QFETCH(QString, text);
        QCOMPARE(AspectPreview::placeholderText(anyCamera, running, lastError), text);
    }

    // Until the cameras and displays are known the readiness line says so and Start waits;
    // then the examiner's readiness follows.
    void looksForCamerasBeforeStartIsReady()
    {
        qputenv("KESTOVA_CAMERA_SOURCE", "videotestsrc is-live=true pattern=ball");
        qputenv("KESTOVA_MIC_SOURCE", "audiotestsrc is-live=true wave=silence");
        SetupWorld world;
        world.settings.setBackend("api");
        world.view->show();
        SetupView *setup = world.setup();
        QVERIFY(setup);
        FIND_NAMED(QLabel, readiness, setup, "setup.readiness");
        FIND_NAMED(QPushButton, start, setup, "setup.start");
        QCOMPARE(readiness->text(), QString("Looking for cameras…"));
        QVERIFY(!start->isEnabled());
        Screens::save(world.view.get(), "setup-looking-for-cameras");
        QTRY_VERIFY_WITH_TIMEOUT(world.devices.devicesKnown(), 30000);
        QCOMPARE(readiness->text(), SetupView::readinessText(true, "api"));
        QVERIFY(start->isEnabled());
    }

    // In a Wayland session the desktop's sharing dialog is the picker: one entry, the hint
    // about sharing only the slides' window, and "Choose again" while a choice is remembered.
    void waylandOffersTheSharingDialog()
    {
        qputenv("WAYLAND_DISPLAY", "wayland-kestova-test");
        qputenv("KESTOVA_CAMERA_SOURCE", "videotestsrc is-live=true pattern=ball");
        CaptureWorld world(
            [] { QSettings().setValue("screenCastRestoreToken", "remembered-choice"); });
        CaptureDevices &devices = *world.devices;
        LiveVivaView &view = *world.view;
        view.show();
        SetupView *setup = world.setup();
        QVERIFY(setup);

        QTRY_VERIFY(devices.screen.usesPortal());
        FIND_NAMED(QComboBox, display, setup, "setup.display");
        FIND_NAMED(QPushButton, again, setup, "setup.chooseAgain");
        FIND_NAMED(QLabel, hint, setup, "setup.portalHint");
        QTRY_COMPARE(display->count(), 1);
        QCOMPARE(display->itemText(0), QString("Chosen when the viva starts"));
        QVERIFY(hint->isVisible() && again->isVisible());
        QVERIFY(hint->text().contains("Share the window of your slides"));
        QVERIFY(again->isEnabled());
        Screens::save(&view, "setup-wayland");
        again->click();
        QVERIFY(!devices.screen.hasSavedChoice());
        QVERIFY(QSettings().value("screenCastRestoreToken").isNull());
        QVERIFY(!again->isEnabled());
        qunsetenv("WAYLAND_DISPLAY");
    }
};

KESTOVA_OFFSCREEN_TEST_MAIN(TestSetupCapture)
#include "tst_setupcapture.moc"
