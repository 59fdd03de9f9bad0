/*
 * Runs the screen recorder against a private portal and PipeWire rig and checks the movie, the
 * JPEG shots, the error texts and the portal's own log of the calls it received. initTestCase()
 * starts the rig once, and init() puts the picture back to moving red and starts a portal with
 * default answers before each test function and data row. A test then starts a recorder, changes
 * the shared picture or the portal's behaviour, stops, and compares what was recorded with what
 * the rig showed. The rig is shared, so anything a test changes in it must be something init()
 * puts back.
 */
#include "awaittask.h"
#include "captureerror.h"
#include "mediaprobe.h"
#include "portalrig.h"
#include "screenrecorder.h"
#include "testservices.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The sample period sets the waits in the tests below: a picture must be seen in two passes to
// count as settled, so a shot needs about one to two periods of 500 ms.
ScreenRecorder::Timing quick()
{
    ScreenRecorder::Timing timing;
    timing.samplePeriod = 500ms;
    timing.portalReplyLimit = 3000ms;
    timing.chooserLimit = 5000ms;
    return timing;
}

// Returns a null image when the bytes are not a JPEG, so a wrong format shows up as a failed size
// or colour check. The reader opens the buffer itself.
QImage decodeJpeg(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer);
    return reader.format() == "jpeg" ? reader.read() : QImage();
}

// Compares channel by channel, because JPEG and H.264 shift colours a little. The bound is strict:
// against a wanted 255, a channel of 206 passes and 205 does not.
bool near(QColor c, QColor wanted)
{
    return std::abs(c.red() - wanted.red()) < 50 && std::abs(c.green() - wanted.green()) < 50
        && std::abs(c.blue() - wanted.blue()) < 50;
}

// Turns the result of a start into one comparable text: the description of a CaptureError,
// "(started)" on success, or the raw text of another error. An unexpected success therefore fails
// a QCOMPARE with a readable message.
QString thrownBy(QCoro::Task<ScreenRecorder::Clock::time_point> task)
{
    const TaskOutcome<ScreenRecorder::Clock::time_point> outcome = awaitTask(std::move(task));
    if (const auto error = outcome.errorAs<CaptureError>())
        return error->description();
    return outcome.ok() ? QStringLiteral("(started)") : outcome.error;
}

// Reads the same clock as the time point start() returns; a different clock would make the
// difference meaningless.
double secondsSince(ScreenRecorder::Clock::time_point t)
{
    return std::chrono::duration<double>(ScreenRecorder::Clock::now() - t).count();
}

const QString unavailable = QStringLiteral("Screen capture unavailable: ");

} // namespace

// The screen recorder in a Wayland session: through the ScreenCast portal (a fake one of ours on
// the session bus) and a real PipeWire daemon with a test picture as the shared screen.
class TestScreenCast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so a missing service gives one
    // clear message. The session type must be set before a recorder looks at it, since it is what
    // leads to the portal although the application runs on the offscreen platform.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_SESSION_TYPE", "wayland");
        if (!testServiceUp(QStringLiteral("dbus")))
            QFAIL("needs the session bus of scripts/with-test-services (dbus)");
        const QString failed = m_rig.start();
        if (!failed.isEmpty())
            QFAIL(qPrintable(QStringLiteral("PipeWire test rig: ") + failed));
    }

    // Undoes what the previous test left behind, such as the frozen picture or a portal started
    // with other arguments. If it fails, Qt Test does not run the test function that follows.
    void init()
    {
        m_rig.setStill(false);
        m_rig.setPattern("red");
        const QString failed = m_rig.startPortal();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void refreshOffersThePortalsChooser()
    {
        ScreenRecorder screen;
        // The spy is attached before refresh(), so the final count of two also shows that
        // refresh() signals no change. The two come from setting a store that already holds a
        // token and from chooseAgain() emptying it.
        QSignalSpy saved(&screen, &ScreenRecorder::hasSavedChoiceChanged);
        awaitValue(screen.refresh());
        QVERIFY(screen.usesPortal());
        QVERIFY(!screen.permissionDenied());
        QCOMPARE(screen.displays().size(), 1);
        QCOMPARE(screen.label(screen.displays().first()), QString("Chosen when the viva starts"));
        QCOMPARE(screen.selectedDisplayID(), ScreenDisplay::chosenAtStartID);
        QVERIFY(!screen.hasSavedChoice());

        QString stored = "token-from-yesterday";
        screen.setChoiceStore(
            { [&stored] { return stored; }, [&stored](const QString &token) { stored = token; } });
        QVERIFY(screen.hasSavedChoice());
        screen.chooseAgain();
        QCOMPARE(stored, QString());
        QVERIFY(!screen.hasSavedChoice());
        QCOMPARE(saved.size(), 2);
    }

    void recordsTheSharedScreen()
    {
        ScreenRecorder screen;
        screen.setTiming(quick());
        QList<QByteArray> shots;
        screen.onNewScreen = [&shots](const QByteArray &jpeg) { shots.append(jpeg); };
        awaitValue(screen.refresh());
        const QString path = m_dir.filePath("screen.mov");
        const auto before = ScreenRecorder::Clock::now();
        const auto began = awaitValue(screen.start(path));
        QVERIFY(began >= before && began <= ScreenRecorder::Clock::now());
        QVERIFY(screen.isRecording());
        QVERIFY(PortalRig::holdsSocket(m_rig.handedSocket()));

        // A settled picture is handed on once; a new one settles and is handed on too.
        QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 1, 4000);
        // Covers more than two sample periods of 500 ms, so a second hand-over of the unchanged
        // picture would show.
        QTest::qWait(1200);
        QCOMPARE(shots.size(), 1);
        m_rig.setPattern("blue");
        QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 2, 4000);
        // Keeps blue on the screen long enough for the frame taken half a second before the end of
        // the movie to be blue.
        QTest::qWait(800);
        // Measured before stop(), so the time spent finishing the movie does not count as recorded
        // time.
        const double recorded = secondsSince(began);
        awaitValue(screen.stop());
        QVERIFY(!screen.isRecording());
        QVERIFY(screen.lastError().isEmpty());

        const QImage red = decodeJpeg(shots[0]), blue = decodeJpeg(shots[1]);
        // The shot is scaled to a width of 1600 with the proportions kept: 480 * 1600 / 640 =
        // 1200. The pixel (800, 600) checked below is its centre.
        QCOMPARE(red.size(), QSize(1600, 1200));
        QVERIFY(near(red.pixelColor(800, 600), Qt::red));
        QVERIFY(near(blue.pixelColor(800, 600), Qt::blue));

        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.container, QString("video/quicktime"));
        QCOMPARE(info.videoCodec, QString("video/x-h264"));
        QCOMPARE(info.videoProfile, QString("high"));
        QCOMPARE(QSize(info.width, info.height), QSize(640, 480));
        QVERIFY2(std::abs(info.duration - recorded) < 0.8,
            qPrintable(QString("%1 s recorded, %2 s long").arg(recorded).arg(info.duration)));
        const MediaProbe::Decoded decoded = MediaProbe::decode(path, info.duration - 0.5);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // There is one gap fewer than there are frames: 46 frames with the last at 3.0 s give 45 /
        // 3.0 = 15 frames a second.
        const double rate = (decoded.frames - 1) / decoded.lastTimestamp;
        QVERIFY2(rate > 13 && rate < 16.5, qPrintable(QString::number(rate)));
        QVERIFY(near(decoded.frame.pixelColor(320, 240), Qt::blue));

        // The log holds the calls in the order they arrived. value() gives an empty string for an
        // entry that is not there, so a short log fails the comparison instead of running past the
        // end.
        QCOMPARE(m_rig.portalLog().value(0), QString("CreateSession"));
        // The restore token is empty because this recorder was given no choice store.
        QCOMPARE(m_rig.portalLog().value(1),
            QString("SelectSources types=3 multiple=false cursor_mode=2 persist_mode=2 "
                    "restore_token="));
        QCOMPARE(m_rig.portalLog().value(2), QString("Start"));
        QVERIFY(m_rig.portalLog().value(3).startsWith("OpenPipeWireRemote socket="));
        // The portal is another party on the bus and may log the close after stop() has returned,
        // so this check polls.
        QTRY_VERIFY(m_rig.portalLog().value(4).startsWith("Close /org/freedesktop/portal/"));
        QVERIFY(!PortalRig::holdsSocket(m_rig.handedSocket()));
    }

    // PipeWire delivers no frames while the picture does not change, so the recorder must fill the
    // time itself. The length, the frame count and the last frame are checked to show that the
    // movie does not end where the frames did.
    void stillScreenStillRecordsItsLength()
    {
        ScreenRecorder screen;
        screen.setTiming(quick());
        int shots = 0;
        screen.onNewScreen = [&shots](const QByteArray &) { ++shots; };
        const QString path = m_dir.filePath("still.mov");
        const auto began = awaitValue(screen.start(path));
        QTest::qWait(300);
        m_rig.setStill(true); // from now on no frame comes
        QTest::qWait(4000);
        const double recorded = secondsSince(began);
        awaitValue(screen.stop());
        QVERIFY(screen.lastError().isEmpty());
        QCOMPARE(shots, 1); // the still screen, settled

        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QVERIFY2(std::abs(info.duration - recorded) < 0.8,
            qPrintable(QString("%1 s recorded, %2 s long").arg(recorded).arg(info.duration)));
        const MediaProbe::Decoded decoded = MediaProbe::decode(path, info.duration - 0.5);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // A lower bound with 15 frames of slack: for 4.3 s it is 13 * 4.3 - 15 = 40.9, so at least
        // 41 frames.
        QVERIFY2(decoded.frames >= 13 * recorded - 15, qPrintable(QString::number(decoded.frames)));
        QVERIFY(near(decoded.frame.pixelColor(320, 240), Qt::red));
    }

    // The log column holds only the beginnings of the expected entries, so "Close" matches an
    // entry that goes on with an object path. The 0.6 s in the second row's text comes from the
    // reply limit set in failedPortalStarts(), and the two must change together.
    void failedPortalStarts_data()
    {
        QTest::addColumn<QStringList>("portal"); // the fake portal's arguments; none: no portal
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("atMostMs");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("chooser cancelled")
            << QStringList { "--answer", "cancel" }
            << unavailable + "you did not choose a screen or window to share." << 2000
            << QStringList { "CreateSession", "SelectSources", "Start", "Close" };
        QTest::newRow("portal silent") << QStringList { "--answer", "silent" }
                                       << unavailable
                + "the screen-sharing portal (org.freedesktop.portal.ScreenCast) did not answer "
                  "within 0.6 s; install xdg-desktop-portal with the portal of your desktop "
                  "(xdg-desktop-portal-gnome or xdg-desktop-portal-kde)."
                                       << 2500 << QStringList { "CreateSession" };
        QTest::newRow("no portal") << QStringList()
                                   << unavailable
                + "there is no screen-sharing portal (org.freedesktop.portal.ScreenCast) on the "
                  "session bus; install xdg-desktop-portal with the portal of your desktop "
                  "(xdg-desktop-portal-gnome or xdg-desktop-portal-kde)."
                                   << 1000 << QStringList();
    }

    void failedPortalStarts()
    {
        QFETCH(QStringList, portal);
        QFETCH(QString, error);
        QFETCH(int, atMostMs);
        QFETCH(QStringList, log);
        // init() has already started a portal for this row, so the row without one has to stop it,
        // and the others start it anew with their own arguments.
        if (portal.isEmpty())
            m_rig.stopPortal();
        else
            QVERIFY(m_rig.startPortal(portal).isEmpty());
        ScreenRecorder screen;
        ScreenRecorder::Timing timing = quick();
        timing.portalReplyLimit = 600ms;
        screen.setTiming(timing);
        const QString path = m_dir.filePath("refused.mov");
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(thrownBy(screen.start(path)), error);
        QVERIFY2(timer.elapsed() < atMostMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(screen.lastError(), error);
        QVERIFY(!screen.isRecording());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!screen.hasSavedChoice());
        // Waits for the late "Close" entry and also makes sure that the indexing below stays
        // within the log.
        QTRY_COMPARE(m_rig.portalLog().size(), log.size());
        for (int i = 0; i < log.size(); ++i)
            QVERIFY2(m_rig.portalLog()[i].startsWith(log[i]), qPrintable(m_rig.portalLog()[i]));
        // Nothing is left running: stop() returns at once.
        timer.restart();
        awaitValue(screen.stop());
        QVERIFY(timer.elapsed() < 200);
    }

    // Three recordings share one recorder and one portal, whose log and token counter run on. A
    // token received from one start is sent with the next, and chooseAgain() makes the third start
    // send none, though a new token is still stored afterwards.
    void restoreTokenIsStoredAndSentBack()
    {
        QVERIFY(m_rig.startPortal({ "--token", "choice" }).isEmpty());
        ScreenRecorder screen;
        screen.setTiming(quick());
        QString stored;
        screen.setChoiceStore(
            { [&stored] { return stored; }, [&stored](const QString &token) { stored = token; } });
        auto recordOnce = [&](const QString &name) {
            awaitValue(screen.start(m_dir.filePath(name)));
            awaitValue(screen.stop());
        };
        auto sentTokens = [this] {
            QStringList sent;
            for (const QString &line : m_rig.portalLog()) {
                // restore_token is the last field of the entry, so the section after it is the
                // token alone, or an empty string when none was sent.
                if (line.startsWith("SelectSources"))
                    sent.append(line.section("restore_token=", 1));
            }
            return sent;
        };
        recordOnce("first.mov");
        QCOMPARE(stored, QString("choice-1"));
        QVERIFY(screen.hasSavedChoice());
        recordOnce("second.mov");
        QCOMPARE(stored, QString("choice-2"));
        screen.chooseAgain();
        QCOMPARE(stored, QString());
        recordOnce("third.mov");
        QCOMPARE(sentTokens(), QStringList({ "", "choice-1", "" }));
        QCOMPARE(stored, QString("choice-3"));
    }

    void stopWhileTheChooserIsOpen()
    {
        QVERIFY(m_rig.startPortal({ "--answer", "slow" }).isEmpty());
        ScreenRecorder screen;
        screen.setTiming(quick());
        const QString path = m_dir.filePath("abandoned.mov");
        // Stays empty until the coroutine has ended, which tells "still waiting" apart from both
        // outcomes.
        std::optional<QString> thrown;
        // The lambda needs a name: the coroutine reaches its captures through the lambda object,
        // which must live until the coroutine has finished.
        auto starting = [&]() -> QCoro::Task<> {
            try {
                co_await screen.start(path);
                thrown = QString("(started)");
            } catch (const CaptureError &error) {
                thrown = error.description();
            }
        };
        // The task is kept and not awaited, because the test has to call stop() while the start is
        // still pending.
        QCoro::Task<> task = starting();
        QTRY_COMPARE(m_rig.portalLog().value(2), QString("Start"));
        awaitValue(screen.stop()); // the student abandons the viva meanwhile
        // The 3000 ms are less than the chooser limit of 5000 ms from quick(), so it is stop()
        // that has to end the wait.
        QTRY_VERIFY_WITH_TIMEOUT(thrown.has_value(), 3000);
        QCOMPARE(*thrown, QString("Screen capture: stopped before it started."));
        QVERIFY(!screen.isRecording());
        QVERIFY(!QFile::exists(path));
        QTRY_VERIFY(m_rig.portalLog().value(m_rig.portalLog().size() - 1).startsWith("Close "));
        QTRY_VERIFY(!PortalRig::holdsSocket(m_rig.handedSocket()));
    }

    void pipeWireConnectionIsClosedOnEveryPath_data()
    {
        QTest::addColumn<QString>("way");
        // The way also serves as the movie's file name in the two rows whose start succeeds.
        QTest::newRow("stop") << "stop";
        QTest::newRow("failed start") << "failed start";
        QTest::newRow("recorder destroyed") << "destroyed";
    }

    void pipeWireConnectionIsClosedOnEveryPath()
    {
        QFETCH(QString, way);
        auto screen = std::make_unique<ScreenRecorder>();
        screen->setTiming(quick());
        if (way == "failed start") {
            // The missing folder lets the portal part succeed and the movie fail, so the start
            // breaks off when the PipeWire connection has already been handed over.
            const QString error = thrownBy(screen->start(m_dir.filePath("no-such-folder/s.mov")));
            QVERIFY2(error.startsWith("Screen recording: "), qPrintable(error));
        } else {
            awaitValue(screen->start(m_dir.filePath(way + ".mov")));
            QVERIFY(PortalRig::holdsSocket(m_rig.handedSocket()));
            if (way == "stop")
                awaitValue(screen->stop());
            else
                screen.reset();
        }
        // Without this, the next check would also pass if no socket had been handed over at all.
        QVERIFY(m_rig.handedSocket() != 0);
        QTRY_VERIFY(!PortalRig::holdsSocket(m_rig.handedSocket()));
        QTRY_VERIFY(m_rig.portalLog().value(m_rig.portalLog().size() - 1).startsWith("Close "));
    }

private:
    QTemporaryDir m_dir;
    PortalRig m_rig;
};

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestScreenCast test;
    const int result = QTest::qExec(&test, argc, argv);
    // libpipewire can crash while the in-process test node and the daemons it talks to are torn
    // down, after every test passed. End without exit-time teardown; the daemons, started with
    // a parent-death signal, end with us.
    std::fflush(nullptr);
    // _Exit() runs no destructors or exit handlers and need not flush the standard streams, hence
    // the flush just before it. The result is 0 only when no test failed.
    std::_Exit(result);
}

#include "tst_screencast.moc"
