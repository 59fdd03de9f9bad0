// The application's start as a student meets it: the main window is painted before GStreamer
// starts (for which a fresh account's first start builds a plugin registry) and before the
// keyring is asked for the API key; the set-up screen says "Looking for cameras…" and Start
// waits until the cameras and displays are known; then the key arrives and Start is ready.

#include "appsettings.h"
#include "awaittask.h"
#include "capturedevices.h"
#include "kestovaapp.h"
#include "keychain.h"
#include "livevivaview.h"
#include "mainwindow.h"
#include "screens.h"
#include "setupview.h"
#include "tempdataroot.h"
#include "testservices.h"

#include <gst/gst.h>

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

// What the application had done when its window was first painted.
class FirstPaint : public QObject
{
public:
    FirstPaint(KestovaApp &app, SetupView &setup)
        : m_app(app)
        , m_setup(setup)
    {
        qApp->installEventFilter(this);
    }

    bool painted = false;
    bool gstreamerStarted = false;
    bool lookingForDevices = false;
    QString apiKey;
    QString readiness;
    bool startEnabled = true;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (painted || event->type() != QEvent::Paint || !watched->isWidgetType()
            || static_cast<QWidget *>(watched)->window() != m_app.mainWindow())
            return false;
        painted = true;
        gstreamerStarted = gst_is_initialized();
        lookingForDevices = m_app.devices()->isDiscovering() || m_app.devices()->devicesKnown();
        apiKey = m_app.settings()->apiKey();
        readiness = m_setup.findChild<QLabel *>("setup.readiness")->text();
        startEnabled = m_setup.findChild<QPushButton *>("setup.start")->isEnabled();
        return false;
    }

private:
    KestovaApp &m_app;
    SetupView &m_setup;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowFirstThenDevicesAndKey()
    {
        if (!testServiceUp("keyring") || !testServiceUp("pulse"))
            QFAIL("needs the keyring and PulseAudio: run under scripts/with-test-services");
        TempDataRoot root;
        qputenv("KESTOVA_CAMERA_SOURCE", "videotestsrc is-live=true pattern=ball");
        qputenv("KESTOVA_MIC_SOURCE", "audiotestsrc is-live=true wave=silence");
        qputenv("KESTOVA_TTS_ENGINE", "flite");
        qunsetenv("ANTHROPIC_API_KEY");
        QSettings settings(QStringLiteral("Kestova"), QStringLiteral("Kestova"));
        settings.setValue("backend", "api");
        settings.sync();
        QVERIFY(awaitValue(Keychain::write("sk-ant-at-start")));

        {
            KestovaApp app;
            MainWindow *window = app.mainWindow();
            auto *live = qobject_cast<LiveVivaView *>(window->detailPage());
            QVERIFY(live);
            auto *setup = qobject_cast<SetupView *>(live->currentScreen());
            QVERIFY(setup);
            FirstPaint first(app, *setup);
            window->resize(1100, 720);
            window->show();
            QTRY_VERIFY_WITH_TIMEOUT(first.painted, 10000);
            QVERIFY(!first.gstreamerStarted);
            QVERIFY(!first.lookingForDevices);
            QCOMPARE(first.apiKey, QString());
            QCOMPARE(first.readiness, SetupView::lookingText());
            QVERIFY(!first.startEnabled);

            QTRY_VERIFY_WITH_TIMEOUT(app.devices()->devicesKnown(), 30000);
            QVERIFY(gst_is_initialized());
            QCOMPARE(app.devices()->camera.cameras().size(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(app.settings()->apiKey(), QString("sk-ant-at-start"), 10000);
            auto *readiness = setup->findChild<QLabel *>("setup.readiness");
            QTRY_COMPARE(readiness->text(), SetupView::readinessText(true, "api"));
            QVERIFY(setup->findChild<QPushButton *>("setup.start")->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(app.devices()->camera.isRunning(), 15000);
            Screens::save(window, "startup-devices-known");
        }
        QVERIFY(awaitValue(Keychain::write(QString())));
        settings.remove("backend");
    }
};

KESTOVA_OFFSCREEN_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
