/*
 * Records a shared screen through the ScreenCast portal and PipeWire, with PortalRig playing the
 * desktop: it answers the portal calls, logs them, and sends frames in the colour and rhythm a
 * test sets. A typical test starts a ScreenRecorder, changes the picture, stops, and then checks
 * the screenshots from onNewScreen, the movie as MediaProbe decodes it, and the rig's log and
 * counters. Other tests make the portal refuse, stall or forget a choice and check what is left
 * behind. init() gives each test a fresh portal and a red picture, while the rig itself lives for
 * the whole run.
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

// Lets the type travel through addColumn() and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(PortalRig::Frames)

namespace {

using Frames = PortalRig::Frames;
using Started = TaskOutcome<ScreenRecorder::Clock::time_point>;

ScreenRecorder::Timing quick()
{
    ScreenRecorder::Timing timing;
    // The waits in the tests are chosen to fit this period: 1200 ms, for instance, spans at least
    // two samples of the screen.
    timing.samplePeriod = 500ms;
    timing.portalReplyLimit = 3000ms;
    timing.chooserLimit = 5000ms;
    // A ceiling for a busy machine: the stream normally connects within a few milliseconds.
    timing.startLimit = 20s;
    return timing;
}

// Data in another format gives a null image. Its pixels have an invalid colour that is near
// neither red nor blue, so the colour checks fail instead of passing by accident.
QImage decodeJpeg(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer);
    return reader.format() == "jpeg" ? reader.read() : QImage();
}

// Lossy encoding shifts colours, so each channel may be off by up to 49. For pure red that means a
// red of 206 or more with green and blue of at most 49.
bool near(QColor c, QColor wanted)
{
    return std::abs(c.red() - wanted.red()) < 50 && std::abs(c.green() - wanted.green()) < 50
        && std::abs(c.blue() - wanted.blue()) < 50;
}

// Makes a start comparable with an expected message: a CaptureError gives its description, another
// exception its own text, and a start that succeeds gives "(started)", which matches no expected
// error. The task is consumed, so each call needs a new one.
QString thrownBy(QCoro::Task<ScreenRecorder::Clock::time_point> task)
{
    const Started outcome = awaitTask(std::move(task));
    if (const auto error = outcome.errorAs<CaptureError>())
        return error->description();
    return outcome.ok() ? QStringLiteral("(started)") : outcome.error;
}

double secondsSince(ScreenRecorder::Clock::time_point t)
{
    return std::chrono::duration<double>(ScreenRecorder::Clock::now() - t).count();
}

// Mean grey levels of black, and of the test's red (76) and blue (29) pictures.
bool isBlack(double grey)
{
    // The limit lies well below blue's 29, the darker of the two pictures, so neither can pass for
    // black filler.
    return grey < 12;
}

// Tests compare whole messages, so these shared pieces must match the recorder's wording to the
// letter.
const QString unavailable = QStringLiteral("Screen capture unavailable: ");
const QString installHint = QStringLiteral(
    "install xdg-desktop-portal with the portal of your desktop (xdg-desktop-portal-gnome, "
    "xdg-desktop-portal-kde or xdg-desktop-portal-wlr).");

} // namespace

// The screen recorder in a Wayland session: through the ScreenCast portal (a fake one of ours on
// the session bus, or the real xdg-desktop-portal without a back end) and a real PipeWire daemon,
// with a stream made as the portals' back ends make it as the shared screen.
class TestScreenCast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before a recorder exists, so that each one finds itself in a Wayland session.
        qputenv("XDG_SESSION_TYPE", "wayland");
        if (!testServiceUp(QStringLiteral("dbus")))
            QFAIL("needs the session bus of scripts/with-test-services (dbus)");
        const QString failed = m_rig.start();
        if (!failed.isEmpty())
            QFAIL(qPrintable(QStringLiteral("PipeWire test rig: ") + failed));
    }

    // An earlier test may have left a blue picture, no frames at all or a misbehaving portal.
    // Picture and rhythm are reset before the portal starts; a test that needs other portal
    // answers calls startPortal() again with arguments.
    void init()
    {
        m_rig.setFrames(Frames::onChange);
        m_rig.setColour(Qt::red);
        const QString failed = m_rig.startPortal();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void refreshOffersThePortalsChooser()
    {
        ScreenRecorder screen;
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
        // Choosing again writes an empty token to the store, and an empty token counts as no saved
        // choice.
        QCOMPARE(stored, QString());
        QVERIFY(!screen.hasSavedChoice());
        // One change when the store brought a token, one when it was cleared.
        QCOMPARE(saved.size(), 2);
    }

    void recordsTheSharedScreen_data()
    {
        QTest::addColumn<Frames>("frames");
        QTest::newRow("frames on change") << Frames::onChange;
        QTest::newRow("a video playing") << Frames::continuous;
    }

    void recordsTheSharedScreen()
    {
        QFETCH(Frames, frames);
        m_rig.setFrames(frames);
        // The rig's counters run on from test to test, so only differences say something about
        // this recording.
        const int castsBefore = m_rig.casts(), pausesBefore = m_rig.pauses();
        const int lostBefore = m_rig.lostFrames();
        ScreenRecorder screen;
        screen.setTiming(quick());
        QList<QByteArray> shots;
        screen.onNewScreen = [&shots](const QByteArray &jpeg) { shots.append(jpeg); };
        awaitValue(screen.refresh());
        const QString path = m_dir.filePath("screen.mov");
        const auto before = ScreenRecorder::Clock::now();
        const Started started = awaitTask(screen.start(path));
        QVERIFY2(started.ok(), qPrintable(started.error));
        const auto began = *started.value;
        // The returned time is the movie's zero point, which lengths are measured from below.
        QVERIFY(began >= before && began <= ScreenRecorder::Clock::now());
        QVERIFY(screen.isRecording());
        QVERIFY(PortalRig::holdsSocket(m_rig.handedSocket()));

        // A settled picture is handed on once; a new one settles and is handed on too.
        QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 1, 10000);
        // Long enough for at least two more samples: a picture handed on again without a change
        // would be counted.
        QTest::qWait(1200);
        QCOMPARE(shots.size(), 1);
        m_rig.setColour(Qt::blue);
        QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 2, 10000);
        // Leaves the blue picture on screen long enough to fill the movie's last half second,
        // where a frame is taken below.
        QTest::qWait(800);
        const double recorded = secondsSince(began);
        awaitValue(screen.stop());
        QVERIFY(!screen.isRecording());
        QVERIFY(screen.lastError().isEmpty());

        const QImage red = decodeJpeg(shots[0]), blue = decodeJpeg(shots[1]);
        // Screenshots keep the shared screen's full size, while the movie is scaled down to 640 by
        // 480. That is why the centre is at 800, 600 here and at 320, 240 in the movie.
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
        // There is one interval fewer than frames: 31 frames with the last at 2.0 s give 15 a
        // second. The same range holds for both rows, so the recorder must fill in frames when the
        // screen sends few and thin them out when it sends many.
        const double rate = (decoded.frames - 1) / decoded.lastTimestamp;
        QVERIFY2(rate > 13 && rate < 16.5, qPrintable(QString::number(rate)));
        QVERIFY(near(decoded.frame.pixelColor(320, 240), Qt::blue));

        // The calls must come in this order. value() gives an empty string past the end of the
        // log, so a missing call fails the comparison instead of reading out of range.
        QCOMPARE(m_rig.portalLog().value(0), QString("CreateSession"));
        QCOMPARE(m_rig.portalLog().value(1),
            QString("SelectSources types=1 multiple=false cursor_mode=2 persist_mode=2 "
                    "restore_token="));
        QCOMPARE(m_rig.portalLog().value(2), QString("Chooser"));
        QCOMPARE(m_rig.portalLog().value(3), QString("Start"));
        QVERIFY(m_rig.portalLog().value(4).startsWith("OpenPipeWireRemote socket="));
        // The portal is another process and logs the close in its own time, hence the retry. The
        // socket must be let go as well, or the desktop would go on sharing.
        QTRY_VERIFY(m_rig.portalLog().value(5).startsWith("Close /org/freedesktop/portal/"));
        QVERIFY(!PortalRig::holdsSocket(m_rig.handedSocket()));
        // One cast, streamed until the stop: never renegotiated, nothing lost.
        QTRY_COMPARE(m_rig.pauses() - pausesBefore, 1);
        QCOMPARE(m_rig.casts() - castsBefore, 1);
        QCOMPARE(m_rig.lostFrames() - lostBefore, 0);
    }

    // The stream is negotiated once: a renegotiation right after the first frame (the stream
    // paused and streaming again) made the back end lose the change that came next.
    void aChangeRightAfterTheFirstFrameIsRecorded()
    {
        const int castsBefore = m_rig.casts(), lostBefore = m_rig.lostFrames();
        ScreenRecorder screen;
        screen.setTiming(quick());
        QList<QByteArray> shots;
        screen.onNewScreen = [&shots](const QByteArray &jpeg) { shots.append(jpeg); };
        const QString path = m_dir.filePath("change.mov");
        const Started started = awaitTask(screen.start(path));
        QVERIFY2(started.ok(), qPrintable(started.error));
        QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 1, 10000); // the first picture came
        // Counted only after the first picture has arrived, so the difference below covers the
        // colour change alone.
        const int sentBefore = m_rig.sentFrames();
        m_rig.setColour(Qt::blue); // the slide changes, once
        QTRY_VERIFY_WITH_TIMEOUT(
            near(decodeJpeg(shots.last()).pixelColor(800, 600), Qt::blue), 10000);
        QCOMPARE(m_rig.casts() - castsBefore, 1);
        QCOMPARE(m_rig.lostFrames() - lostBefore, 0);
        // The change was sent in a single frame. Had the recorder missed it, no later frame would
        // have made up for it.
        QCOMPARE(m_rig.sentFrames() - sentBefore, 1);
        awaitValue(screen.stop());
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        const MediaProbe::Decoded decoded = MediaProbe::decode(path, info.duration - 0.3);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QVERIFY(near(decoded.frame.pixelColor(320, 240), Qt::blue));
    }

    // A portal sends a frame only when the screen changes: a later cast in the same portal
    // session, or a back end that sends nothing, starts on a still screen.
    void startsOnAStillScreen_data()
    {
        QTest::addColumn<bool>("laterCast");
        QTest::newRow("later cast") << true;
        QTest::newRow("nothing sent") << false;
    }

    void startsOnAStillScreen()
    {
        QFETCH(bool, laterCast);
        ScreenRecorder screen;
        screen.setTiming(quick());
        QList<QByteArray> shots;
        screen.onNewScreen = [&shots](const QByteArray &jpeg) { shots.append(jpeg); };
        if (laterCast) {
            const Started first = awaitTask(screen.start(m_dir.filePath("first.mov")));
            QVERIFY2(first.ok(), qPrintable(first.error));
            // The first cast must use up the full frame that the portal session sends at its
            // start; only then does the second cast begin with none.
            QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 1, 10000); // the first cast's full frame
            awaitValue(screen.stop());
            shots.clear();
        } else {
            m_rig.setFrames(Frames::none);
        }
        const int sentBefore = m_rig.sentFrames();
        const QString path = m_dir.filePath("still-start.mov");
        const Started started = awaitTask(screen.start(path));
        QVERIFY2(started.ok(), qPrintable(started.error));
        const auto began = *started.value;
        QTest::qWait(1500); // a title slide
        // Confirms the premise: the recording is running although no frame has come since before
        // the start.
        QCOMPARE(m_rig.sentFrames(), sentBefore);
        QVERIFY(shots.isEmpty()); // black filler is no screenshot
        double changedAt = 0;
        if (laterCast) {
            // Taken just before the colour changes, on the movie's own time scale, so the new
            // picture cannot appear earlier than this.
            changedAt = secondsSince(began);
            m_rig.setColour(Qt::blue);
            QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 1, 10000);
            QVERIFY(near(decodeJpeg(shots[0]).pixelColor(800, 600), Qt::blue));
        }
        QTest::qWait(500);
        const double recorded = secondsSince(began);
        awaitValue(screen.stop());
        QVERIFY(screen.lastError().isEmpty());

        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(QSize(info.width, info.height), QSize(640, 480));
        QVERIFY2(std::abs(info.duration - recorded) < 0.8,
            qPrintable(QString("%1 s recorded, %2 s long").arg(recorded).arg(info.duration)));
        const MediaProbe::Decoded decoded = MediaProbe::decode(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // A lower bound with room for a slow machine: 2 s recorded must give at least 13 * 2 - 15
        // = 11 frames, although the rig sent one frame or none.
        QVERIFY2(decoded.frames >= 13 * recorded - 15, qPrintable(QString::number(decoded.frames)));
        // Black until the picture changed, then the new picture.
        for (const QPointF &frame : decoded.brightness) {
            // Frames close to the change are judged by neither rule, as the exact moment is
            // uncertain. With a change at 1.5 s, those before 1.3 s must be black and those after
            // 2.1 s must not. When nothing is ever sent, the first rule covers the whole movie.
            const bool before = !laterCast || frame.x() < changedAt - 0.2;
            const bool after = laterCast && frame.x() > changedAt + 0.6;
            const QString where = QString("%1 s: grey %2").arg(frame.x()).arg(frame.y());
            if (before)
                QVERIFY2(isBlack(frame.y()), qPrintable(where));
            if (after)
                QVERIFY2(!isBlack(frame.y()), qPrintable(where));
        }
        if (laterCast) {
            const QImage last = MediaProbe::decode(path, info.duration - 0.3).frame;
            QVERIFY(near(last.pixelColor(320, 240), Qt::blue));
        }
    }

    void stillScreenStillRecordsItsLength()
    {
        m_rig.setFrames(Frames::continuous);
        ScreenRecorder screen;
        screen.setTiming(quick());
        int shots = 0;
        screen.onNewScreen = [&shots](const QByteArray &) { ++shots; };
        const QString path = m_dir.filePath("still.mov");
        const Started started = awaitTask(screen.start(path));
        QVERIFY2(started.ok(), qPrintable(started.error));
        const auto began = *started.value;
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.sentFrames() > 0, 10000);
        QTest::qWait(300);
        m_rig.setFrames(Frames::none); // from now on no frame comes
        QTest::qWait(4000);
        const double recorded = secondsSince(began);
        awaitValue(screen.stop());
        QVERIFY(screen.lastError().isEmpty());
        // Several samples of the unchanged screen were taken during the 4 s, yet the picture is
        // handed on once.
        QCOMPARE(shots, 1); // the still screen, settled

        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QVERIFY2(std::abs(info.duration - recorded) < 0.8,
            qPrintable(QString("%1 s recorded, %2 s long").arg(recorded).arg(info.duration)));
        const MediaProbe::Decoded decoded = MediaProbe::decode(path, info.duration - 0.5);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // Frames stopped coming early on, so most of these are repeats. A recording of 4.3 s has
        // to hold at least 41.
        QVERIFY2(decoded.frames >= 13 * recorded - 15, qPrintable(QString::number(decoded.frames)));
        QVERIFY(near(decoded.frame.pixelColor(320, 240), Qt::red));
    }

    void asksForWhatThePortalOffers_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::newRow("monitors (wlroots)") << "1";
        QTest::newRow("monitors and windows") << "3";
    }

    void asksForWhatThePortalOffers()
    {
        QFETCH(QString, offered);
        // Replaces the portal that init() started. An empty string means that it is up.
        QVERIFY(m_rig.startPortal({ "--types", offered }).isEmpty());
        ScreenRecorder screen;
        screen.setTiming(quick());
        const Started started = awaitTask(screen.start(m_dir.filePath("offered.mov")));
        QVERIFY2(started.ok(), qPrintable(started.error));
        awaitValue(screen.stop());
        // The types asked for must be the very ones offered; asking for more could make a portal
        // refuse the request.
        QCOMPARE(m_rig.portalLog().value(1),
            QString("SelectSources types=%1 multiple=false cursor_mode=2 persist_mode=2 "
                    "restore_token=")
                .arg(offered));
    }

    // The student takes longer to choose than any portal takes to answer; the chooser may show
    // in either call.
    void theChooserWaitsForTheStudent_data()
    {
        QTest::addColumn<QString>("chooser");
        QTest::addColumn<QString>("chosenIn");
        QTest::newRow("in SelectSources (wlroots)") << "select"
                                                    << "SelectSources";
        QTest::newRow("in Start (GNOME, KDE)") << "start"
                                               << "Start";
    }

    void theChooserWaitsForTheStudent()
    {
        QFETCH(QString, chooser);
        QFETCH(QString, chosenIn);
        QVERIFY(m_rig.startPortal({ "--chooser", chooser, "--choose-ms", "1500" }).isEmpty());
        ScreenRecorder screen;
        ScreenRecorder::Timing timing = quick();
        // Shorter than the 1500 ms the choice takes. The start succeeds only if waiting for the
        // student falls under the chooser's limit and not under this one.
        timing.portalReplyLimit = 500ms;
        screen.setTiming(timing);
        QSignalSpy awaiting(&screen, &ScreenRecorder::awaitingChoiceChanged);
        QElapsedTimer timer;
        timer.start();
        // The task is kept, not awaited yet, so that the state can be looked at while the chooser
        // is open. The retries below run the event loop, which carries the start forward.
        QCoro::Task<ScreenRecorder::Clock::time_point> task
            = screen.start(m_dir.filePath("chosen.mov"));
        QTRY_VERIFY(m_rig.portalLog().contains("Chooser"));
        QTRY_VERIFY(screen.awaitingChoice());
        const Started started = awaitTask(std::move(task));
        QVERIFY2(started.ok(), qPrintable(started.error));
        QVERIFY(timer.elapsed() >= 1500);
        QVERIFY(!screen.awaitingChoice());
        const QStringList log = m_rig.portalLog();
        // The entry just before the chooser is the call that opened it. Only its first word is
        // compared, because the call's arguments follow after a space.
        QCOMPARE(log.value(log.indexOf("Chooser") - 1).section(u' ', 0, 0), chosenIn);
        // At least one change to true and one back to false.
        QVERIFY(awaiting.size() >= 2);
        QCOMPARE(awaiting.last().value(0).toBool(), false);
        awaitValue(screen.stop());
    }

    void failedPortalStarts_data()
    {
        // The fake portal's arguments; none: no portal; "real": xdg-desktop-portal itself,
        // without any back end.
        QTest::addColumn<QStringList>("portal");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("atMostMs");
        // The calls the portal must have seen, in order, each given by how its log line begins.
        // Where a session was created and the portal still answers, the list ends with its close.
        QTest::addColumn<QStringList>("log");
        const QString cancelled = unavailable + "you did not choose a screen or window to share.";
        QTest::newRow("chooser cancelled in SelectSources")
            << QStringList { "--answer", "cancel" } << cancelled << 3000
            << QStringList { "CreateSession", "SelectSources", "Chooser", "Close" };
        QTest::newRow("chooser cancelled in Start")
            << QStringList { "--answer", "cancel", "--chooser", "start" } << cancelled << 3000
            << QStringList { "CreateSession", "SelectSources", "Start", "Chooser", "Close" };
        QTest::newRow("chooser left open")
            << QStringList { "--choose-ms", "60000" }
            << unavailable + "no screen or window was chosen within 1.5 s." << 4000
            << QStringList { "CreateSession", "SelectSources", "Chooser", "Close" };
        QTest::newRow("request ended without a cause")
            << QStringList { "--answer", "ended" }
            << unavailable
                + "the desktop ended the screen-sharing request without saying why. Start again "
                  "to choose a screen or window."
            << 3000 << QStringList { "CreateSession", "SelectSources", "Chooser", "Close" };
        QTest::newRow("portal silent") << QStringList { "--answer", "silent" }
                                       << unavailable
                + "the screen-sharing portal (org.freedesktop.portal.ScreenCast) did not answer "
                  "within 0.6 s; "
                + installHint << 3000 << QStringList { "CreateSession" };
        QTest::newRow("no portal") << QStringList()
                                   << unavailable
                + "there is no screen-sharing portal (org.freedesktop.portal.ScreenCast) on the "
                  "session bus; "
                + installHint << 2000
                                   << QStringList();
        QTest::newRow("xdg-desktop-portal without a back end") << QStringList { "real" }
                                                               << unavailable
                + "xdg-desktop-portal runs, but none of its back ends offers screen sharing; "
                  "install the portal of your desktop (xdg-desktop-portal-gnome, "
                  "xdg-desktop-portal-kde or xdg-desktop-portal-wlr), then log in again."
                                                               << 2000 << QStringList();
    }

    void failedPortalStarts()
    {
        QFETCH(QStringList, portal);
        QFETCH(QString, error);
        QFETCH(int, atMostMs);
        QFETCH(QStringList, log);
        if (portal.isEmpty()) {
            m_rig.stopPortal();
        } else if (portal == QStringList { "real" }) {
            const QString failed = m_rig.startRealPortalWithoutBackEnds();
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        } else {
            QVERIFY(m_rig.startPortal(portal).isEmpty());
        }
        ScreenRecorder screen;
        ScreenRecorder::Timing timing = quick();
        // These two limits are quoted in the expected messages, 600 ms as "0.6 s" and 1500 ms as
        // "1.5 s", so a change here needs the same change in the rows.
        timing.portalReplyLimit = 600ms;
        timing.chooserLimit = 1500ms;
        screen.setTiming(timing);
        const QString path = m_dir.filePath("refused.mov");
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(thrownBy(screen.start(path)), error);
        QVERIFY2(timer.elapsed() < atMostMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(screen.lastError(), error);
        QVERIFY(!screen.isRecording());
        QVERIFY(!screen.awaitingChoice());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!screen.hasSavedChoice());
        // The close may be logged after the error has been thrown, hence the retry. Equal sizes
        // also keep the index in the loop below within the log.
        QTRY_COMPARE(m_rig.portalLog().size(), log.size());
        for (int i = 0; i < log.size(); ++i)
            QVERIFY2(m_rig.portalLog()[i].startsWith(log[i]), qPrintable(m_rig.portalLog()[i]));
        // Nothing is left running: stop() returns at once, and a new start is possible.
        timer.restart();
        awaitValue(screen.stop());
        QVERIFY(timer.elapsed() < 200);
        // The same error again, and not a complaint about a recording still in progress, shows
        // that the failed start was fully undone.
        QCOMPARE(thrownBy(screen.start(path)), error);
    }

    // A remembered choice the portal cannot restore ends the request: the next start asks anew.
    void aChoiceThePortalEndsIsForgotten()
    {
        QVERIFY(m_rig.startPortal({ "--answer", "ended" }).isEmpty());
        ScreenRecorder screen;
        screen.setTiming(quick());
        QString stored = "token-the-portal-lost";
        screen.setChoiceStore(
            { [&stored] { return stored; }, [&stored](const QString &token) { stored = token; } });
        QVERIFY(thrownBy(screen.start(m_dir.filePath("lost.mov"))).contains("ended"));
        // With the token gone, the next start cannot run into the same dead choice.
        QCOMPARE(stored, QString());
        QVERIFY(!screen.hasSavedChoice());
    }

    void restoreTokenIsStoredAndSentBack_data()
    {
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<QStringList>("stored"); // after each of the three starts
        QTest::newRow("a new token each time (GNOME)")
            << "new" << QStringList { "choice-1", "choice-2", "choice-3" };
        // The second start sends choice-1 and gets it back. chooseAgain() then drops it, so the
        // third start sends nothing and receives choice-2. In the row above, the second start
        // already brings a new token that replaces the old one.
        QTest::newRow("the same token back (wlroots)")
            << "same" << QStringList { "choice-1", "choice-1", "choice-2" };
    }

    void restoreTokenIsStoredAndSentBack()
    {
        QFETCH(QString, tokens);
        QFETCH(QStringList, stored);
        QVERIFY(m_rig.startPortal({ "--token", "choice", "--tokens", tokens }).isEmpty());
        ScreenRecorder screen;
        screen.setTiming(quick());
        QString kept;
        screen.setChoiceStore(
            { [&kept] { return kept; }, [&kept](const QString &token) { kept = token; } });
        QStringList after;
        // Returns an empty string on success and the error otherwise, so that a failing comparison
        // prints the reason. The token is noted after the stop, once per recording.
        auto recordOnce = [&](const QString &name) {
            // Later casts send no frame until a change: each start begins on a still screen.
            const Started started = awaitTask(screen.start(m_dir.filePath(name)));
            if (!started.ok())
                return started.error;
            awaitValue(screen.stop());
            after.append(kept);
            return QString();
        };
        auto sentTokens = [this] {
            QStringList sent;
            for (const QString &line : m_rig.portalLog()) {
                if (line.startsWith("SelectSources"))
                    sent.append(line.section("restore_token=", 1));
            }
            return sent;
        };
        QCOMPARE(recordOnce("first.mov"), QString());
        QVERIFY(screen.hasSavedChoice());
        QCOMPARE(recordOnce("second.mov"), QString());
        screen.chooseAgain();
        QCOMPARE(kept, QString());
        QCOMPARE(recordOnce("third.mov"), QString());
        QCOMPARE(after, stored);
        // The same for both rows: only the second start has a remembered choice to send, because
        // chooseAgain() clears it before the third.
        QCOMPARE(sentTokens(), QStringList({ "", "choice-1", "" }));
        // The remembered choice skipped the chooser.
        QCOMPARE(m_rig.portalLog().count("Chooser"), 2);
    }

    void stopWhileTheChooserIsOpen()
    {
        QVERIFY(m_rig.startPortal({ "--choose-ms", "1000" }).isEmpty());
        ScreenRecorder screen;
        screen.setTiming(quick());
        const QString path = m_dir.filePath("abandoned.mov");
        // Stays without a value until the start has ended one way or the other, so waiting for a
        // value is waiting for the end.
        std::optional<QString> thrown;
        // Runs the start in the background so that stop() can be called while it is pending. The
        // lambda needs a name and must outlive the task: the coroutine reaches its captures
        // through the lambda object, which a temporary would take away at the first suspension.
        auto starting = [&]() -> QCoro::Task<> {
            try {
                co_await screen.start(path);
                thrown = QString("(started)");
            } catch (const CaptureError &error) {
                thrown = error.description();
            }
        };
        QCoro::Task<> task = starting();
        QTRY_VERIFY(m_rig.portalLog().contains("Chooser"));
        awaitValue(screen.stop()); // the student abandons the viva meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(thrown.has_value(), 5000);
        QCOMPARE(*thrown, QString("Screen capture: stopped before it started."));
        QVERIFY(!screen.isRecording());
        QVERIFY(!screen.awaitingChoice());
        QVERIFY(!QFile::exists(path));
        // On an empty log the index is -1, for which value() gives an empty string, so the check
        // simply tries again.
        QTRY_VERIFY(m_rig.portalLog().value(m_rig.portalLog().size() - 1).startsWith("Close "));
        QTRY_VERIFY(!PortalRig::holdsSocket(m_rig.handedSocket()));
    }

    void pipeWireConnectionIsClosedOnEveryPath_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("stop") << "stop";
        QTest::newRow("failed start") << "failed start";
        QTest::newRow("recorder destroyed") << "destroyed";
    }

    void pipeWireConnectionIsClosedOnEveryPath()
    {
        QFETCH(QString, way);
        // Held by pointer so that one row can destroy the recorder in the middle of a recording,
        // without a stop.
        auto screen = std::make_unique<ScreenRecorder>();
        screen->setTiming(quick());
        // The portal grants the request here, and the start fails only afterwards because the
        // movie cannot be created in a folder that does not exist. The connection is open by then
        // and has to be closed again.
        if (way == "failed start") {
            const QString error = thrownBy(screen->start(m_dir.filePath("no-such-folder/s.mov")));
            QVERIFY2(error.startsWith("Screen recording: "), qPrintable(error));
        } else {
            const Started started = awaitTask(screen->start(m_dir.filePath(way + ".mov")));
            QVERIFY2(started.ok(), qPrintable(started.error));
            QVERIFY(PortalRig::holdsSocket(m_rig.handedSocket()));
            if (way == "stop")
                awaitValue(screen->stop());
            else
                screen.reset();
        }
        // Proves that a socket was handed over in each row. Without one, the next check would say
        // nothing about closing it.
        QVERIFY(m_rig.handedSocket() != 0);
        QTRY_VERIFY(!PortalRig::holdsSocket(m_rig.handedSocket()));
        QTRY_VERIFY(m_rig.portalLog().value(m_rig.portalLog().size() - 1).startsWith("Close "));
    }

private:
    QTemporaryDir m_dir;
    PortalRig m_rig;
};

// Written out because the platform has to be set before the application object exists, and because
// the process ends in a way of its own.
int main(int argc, char **argv)
{
    // Qt picks its platform when the application is constructed, so this comes first. Images need
    // a GUI application but no real display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestScreenCast test;
    const int result = QTest::qExec(&test, argc, argv);
    // libpipewire can crash while the in-process test node and the daemons it talks to are torn
    // down, after every test passed. End without exit-time teardown; the daemons, started with
    // a parent-death signal, end with us.
    std::fflush(nullptr);
    // _Exit() runs no destructors or exit handlers and need not flush open streams, so the flush
    // before it is what saves buffered test output. The result of qExec() still becomes the exit
    // code, so failed tests remain visible to the caller.
    std::_Exit(result);
}

#include "tst_screencast.moc"
