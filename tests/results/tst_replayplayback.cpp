// The replay tab on real movies: two recorded by the application's recorders on test sources,
// one left by a recorder killed while recording, and one that is not a movie at all. Needs
// the X server and the sound server of scripts/with-test-services.

#include "awaittask.h"
#include "camerarecorder.h"
#include "playerview.h"
#include "replayview.h"
#include "resultsessions.h"
#include "screenrecorder.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "sessionstore.h"
#include "tempdataroot.h"
#include "testservices.h"

#include <QAbstractButton>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QByteArray cameraSource = "videotestsrc is-live=true pattern=smpte ! timeoverlay"
                                " ! video/x-raw,width=320,height=240,framerate=30/1";
const QByteArray micSource = "audiotestsrc is-live=true wave=sine";
const QString screenSource
    = QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=400");

// The start times (microseconds into the file) of the frames a sink is handed.
struct FrameWatch
{
    explicit FrameWatch(QVideoSink *sink)
    {
        QObject::connect(
            sink, &QVideoSink::videoFrameChanged, &context, [this](const QVideoFrame &f) {
                if (f.isValid())
                    starts.append(f.startTime());
            });
    }
    QList<qint64> starts;
    QObject context; // ends the connection with the watch
};

TranscriptSegment segment(double start, const QString &text)
{
    TranscriptSegment s;
    s.start = start;
    s.end = start + 1;
    s.text = text;
    return s;
}

bool loaded(PlayerView *view)
{
    const auto status = view->player()->mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
        || status == QMediaPlayer::EndOfMedia;
}

// Within one frame interval of the target (milliseconds), for a start time in microseconds.
bool near(qint64 startUs, qint64 targetMs, qint64 frameMs)
{
    return std::abs(startUs - targetMs * 1000) <= frameMs * 1000;
}

// A frame near the target has come, and none after it went back before the target.
bool landed(const FrameWatch &watch, qint64 targetMs, qint64 frameMs)
{
    for (qsizetype i = 0; i < watch.starts.size(); ++i) {
        if (!near(watch.starts[i], targetMs, frameMs))
            continue;
        for (qsizetype j = i; j < watch.starts.size(); ++j)
            if (watch.starts[j] < (targetMs - frameMs) * 1000)
                return false;
        return true;
    }
    return false;
}

// Back at the beginning: a movie's first frame starts a moment after its recording began, up to
// about a frame later.
bool atStart(const FrameWatch &watch, qint64 frameMs)
{
    return std::any_of(watch.starts.cbegin(), watch.starts.cend(),
        [frameMs](qint64 us) { return us <= 2 * frameMs * 1000; });
}

// Whether the picture area of a player is all black on the screen.
bool blackOnScreen(PlayerView *view)
{
    auto *video = view->findChild<QWidget *>("replay.video:" + view->objectName().section(':', 1));
    if (!video || !video->screen())
        return true;
    const QPoint origin = video->mapToGlobal(QPoint(0, 0));
    const QImage shot = video->screen()
                            ->grabWindow(0, origin.x(), origin.y(), video->width(), video->height())
                            .toImage();
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            if (qGray(shot.pixel(x, y)) > 40)
                return false;
    return true;
}

} // namespace

class TestReplayPlayback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!testServiceUp("x11") || !testServiceUp("pulse"))
            QFAIL("needs the X server and the sound server of scripts/with-test-services");
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
        qputenv(CameraRecorder::cameraSourceVariable, cameraSource);
        qputenv(CameraRecorder::micSourceVariable, micSource);
        m_store = std::make_unique<SessionStore>();
        m_session.title = QStringLiteral("Replay viva");
        m_session.cameraFile = QStringLiteral("camera.mov");
        m_session.screenFile = QStringLiteral("screen.mov");
        m_session.cameraOffset = 0.5;
        m_session.screenOffset = 1.0;
        m_session.transcript = { segment(0.2, "Before either recording"),
            segment(2.5, "Good morning, this is my project") };
        m_session.presentationEndedAt = 3.2;
        const QString folder = m_store->folder(m_session.id);

        CameraRecorder camera;
        camera.start();
        QTRY_VERIFY_WITH_TIMEOUT(camera.isRunning(), 5000);
        ScreenRecorder screen;
        screen.setSourceOverride(screenSource);
        awaitValue(screen.refresh());
        QVERIFY(awaitValue(camera.startRecording(folder + "/camera.mov")));
        awaitValue(screen.start(folder + "/screen.mov"));
        QTest::qWait(4000);
        awaitValue(camera.stopRecording());
        awaitValue(screen.stop());
    }

    void seeksBothPlayersFromTheTimeline()
    {
        SessionDetailView detail(m_session, m_store.get(), nullptr, "replay");
        ReplayView *replay = open(detail);
        QVERIFY(replay);
        PlayerView *cam = replay->cameraView();
        PlayerView *scr = replay->screenView();
        QVERIFY(cam && scr);
        QVERIFY(!cam->player()->audioOutput()->isMuted());
        QVERIFY(scr->player()->audioOutput()->isMuted());
        FIND_NAMED(QPushButton, play, replay, "replay.play");
        // Before anything is played, each shows its first frame, paused, not a black box.
        for (PlayerView *view : { cam, scr }) {
            QVERIFY(view->hasPicture());
            QCOMPARE(view->player()->playbackState(), QMediaPlayer::PausedState);
            QVERIFY(view->videoSink()->videoFrame().isValid());
        }
        QCOMPARE(play->text(), QString("Play both"));
        // On the screen too: the video window draws the frame a moment after the sink has it.
        for (PlayerView *view : { cam, scr })
            QTRY_VERIFY_WITH_TIMEOUT(!blackOnScreen(view), 5000);
        QVERIFY(Screens::saveFromScreen(&detail, "replay-tab-paused"));

        // The line at 2.5 s: 2.0 s into the camera movie, 1.5 s into the screen movie.
        {
            FrameWatch camFrames(cam->videoSink()), scrFrames(scr->videoSink());
            FIND_NAMED(QWidget, line, replay, "replay.item:2");
            QTest::mouseClick(line, Qt::LeftButton);
            QVERIFY(replay->playing());
            QCOMPARE(play->text(), QString("Pause both"));
            QTRY_VERIFY_WITH_TIMEOUT(
                !camFrames.starts.isEmpty() && !scrFrames.starts.isEmpty(), 5000);
            // From paused, the first frame each player shows is the one asked for.
            QVERIFY2(near(camFrames.starts.first(), 2000, cam->frameMs()),
                qPrintable(QString::number(camFrames.starts.first())));
            QVERIFY2(near(scrFrames.starts.first(), 1500, scr->frameMs()),
                qPrintable(QString::number(scrFrames.starts.first())));
            QCOMPARE(cam->player()->playbackState(), QMediaPlayer::PlayingState);
            QCOMPARE(scr->player()->playbackState(), QMediaPlayer::PlayingState);
            QVERIFY(Screens::saveFromScreen(&detail, "replay-tab"));
        }
        // While playing, the marker at 3.2 s moves both on without stopping them.
        {
            FrameWatch camFrames(cam->videoSink()), scrFrames(scr->videoSink());
            FIND_NAMED(QWidget, line, replay, "replay.item:3");
            QTest::mouseClick(line, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(landed(camFrames, 2700, cam->frameMs()), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(landed(scrFrames, 2200, scr->frameMs()), 5000);
            QVERIFY(replay->playing());
        }
        // A line before either recording began, and "Restart": both from their beginnings.
        for (const char *control : { "replay.item:1", "replay.restart" }) {
            FrameWatch camFrames(cam->videoSink()), scrFrames(scr->videoSink());
            QWidget *widget = replay->findChild<QWidget *>(control);
            QVERIFY2(widget, control);
            QTest::mouseClick(widget, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(atStart(camFrames, cam->frameMs()), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(atStart(scrFrames, scr->frameMs()), 5000);
        }
        // Pressing the play button pauses both.
        play->click();
        QCOMPARE(play->text(), QString("Play both"));
        QTRY_COMPARE(cam->player()->playbackState(), QMediaPlayer::PausedState);
        QTRY_COMPARE(scr->player()->playbackState(), QMediaPlayer::PausedState);
    }

    // A player's own control acts on it alone; leaving the tab pauses both; coming back builds
    // new players, paused, and the button tells so.
    void showingTheTabAgainBuildsNewPlayers()
    {
        SessionDetailView detail(m_session, m_store.get(), nullptr, "replay");
        ReplayView *replay = open(detail);
        QVERIFY(replay);
        QPointer<QMediaPlayer> oldCam = replay->cameraView()->player();
        QPointer<QMediaPlayer> oldScr = replay->screenView()->player();
        FIND_NAMED(QAbstractButton, own, replay, "replay.playOne:camera");
        own->click();
        QTRY_COMPARE(oldCam->playbackState(), QMediaPlayer::PlayingState);
        QVERIFY(!replay->playing());
        QCOMPARE(oldScr->playbackState(), QMediaPlayer::PausedState);
        own->click();

        FIND_NAMED(QPushButton, play, replay, "replay.play");
        play->click();
        QTRY_COMPARE(oldCam->playbackState(), QMediaPlayer::PlayingState);
        QTRY_COMPARE(oldScr->playbackState(), QMediaPlayer::PlayingState);

        FIND_NAMED(QPushButton, results, &detail, "detail.tab:results");
        results->click();
        QCOMPARE(oldCam->playbackState(), QMediaPlayer::PausedState);
        QCOMPARE(oldScr->playbackState(), QMediaPlayer::PausedState);
        FIND_NAMED(QPushButton, back, &detail, "detail.tab:replay");
        back->click();
        QVERIFY(!oldCam && !oldScr); // the old players are gone
        QVERIFY(replay->cameraView() && replay->screenView());
        QVERIFY(!replay->playing());
        QCOMPARE(play->text(), QString("Play both"));
        QTRY_VERIFY_WITH_TIMEOUT(loaded(replay->cameraView()), 10000);
        QVERIFY(replay->cameraView()->player()->playbackState() != QMediaPlayer::PlayingState);
        QVERIFY(replay->screenView()->player()->playbackState() != QMediaPlayer::PlayingState);
    }

    // The application was killed while recording: the movie plays what it holds.
    void killedRecordingPlaysWhatItHolds()
    {
        VivaSession session = another("killed");
        session.screenFile.reset();
        const QString path = m_store->folder(session.id) + "/camera.mov";
        QProcess child;
        child.start(QStringLiteral(RECORD_CHILD), { QStringLiteral("camera"), path });
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("recording"));
        QTest::qWait(3000);
        child.kill(); // no chance to finish the movie
        QVERIFY(child.waitForFinished());

        SessionDetailView detail(session, m_store.get(), nullptr, "replay");
        ReplayView *replay = open(detail);
        QVERIFY(replay);
        PlayerView *cam = replay->cameraView();
        QVERIFY(cam);
        QVERIFY(!replay->screenView());
        QVERIFY2(cam->errorText().isEmpty(), qPrintable(cam->errorText()));
        FrameWatch frames(cam->videoSink());
        replay->seek(1.5); // 1.0 s into the movie
        QTRY_VERIFY_WITH_TIMEOUT(!frames.starts.isEmpty(), 5000);
        QVERIFY2(near(frames.starts.first(), 1000, cam->frameMs()),
            qPrintable(QString::number(frames.starts.first())));
        // It plays on to its last fragment and ends there, the tab still answering.
        QTRY_COMPARE_WITH_TIMEOUT(cam->player()->mediaStatus(), QMediaPlayer::EndOfMedia, 8000);
        QVERIFY2(
            frames.starts.last() >= 1'500'000, qPrintable(QString::number(frames.starts.last())));
        QVERIFY(cam->errorText().isEmpty());
        qInfo("killed movie: duration reported %lld ms, last frame at %lld ms",
            (long long)cam->player()->duration(), (long long)frames.starts.last() / 1000);
    }

    // A camera file that is no movie shows the player's error; the screen recording still plays.
    void unplayableRecordingShowsItsError()
    {
        VivaSession session = another("unplayable");
        QFile bad(m_store->folder(session.id) + "/camera.mov");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(64 * 1024, 'x'));
        bad.close();

        SessionDetailView detail(session, m_store.get(), nullptr, "replay");
        ReplayView *replay = open(detail, false);
        QVERIFY(replay);
        PlayerView *cam = replay->cameraView();
        PlayerView *scr = replay->screenView();
        QVERIFY(cam && scr);
        QTRY_VERIFY_WITH_TIMEOUT(!cam->errorText().isEmpty(), 10000);
        FIND_NAMED(QLabel, error, replay, "replay.error:camera");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), cam->errorText());
        // In Kestova's words, not the player's ("Internal data stream error.").
        QCOMPARE(cam->errorText(), PlayerView::failureText("camera", cam->player()->error()));
        QVERIFY2(cam->errorText().startsWith("The camera recording cannot be played: "),
            qPrintable(cam->errorText()));
        QVERIFY(!cam->errorText().contains("stream", Qt::CaseInsensitive));
        QTRY_VERIFY_WITH_TIMEOUT(loaded(scr), 10000);
        FrameWatch frames(scr->videoSink());
        FIND_NAMED(QPushButton, play, replay, "replay.play");
        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(frames.starts.size() >= 3, 5000);
        QVERIFY(Screens::saveFromScreen(&detail, "replay-tab-unplayable"));
    }

    // A recording whose file is gone leaves the other one alone on the tab.
    void missingRecordingLeavesTheOther()
    {
        VivaSession session = another("missing");
        QFile::remove(m_store->folder(session.id) + "/camera.mov");
        SessionDetailView detail(session, m_store.get(), nullptr, "replay");
        ReplayView *replay = open(detail);
        QVERIFY(replay);
        QVERIFY(!replay->cameraView());
        QVERIFY(replay->screenView());
        FIND_NAMED(QLabel, none, replay, "replay.none");
        QVERIFY(!none->isVisible());
        FrameWatch frames(replay->screenView()->videoSink());
        replay->seek(2.0);
        QTRY_VERIFY_WITH_TIMEOUT(!frames.starts.isEmpty(), 5000);
        QVERIFY(near(frames.starts.first(), 1000, replay->screenView()->frameMs()));
    }

private:
    // Shows the detail screen on its replay tab and waits for its players to load.
    ReplayView *open(SessionDetailView &detail, bool waitForLoad = true)
    {
        detail.resize(1100, 720);
        detail.show();
        if (!QTest::qWaitForWindowExposed(&detail))
            return nullptr;
        auto *replay = detail.findChild<ReplayView *>();
        if (!replay || !waitForLoad)
            return replay;
        // Loaded, and showing its first frame: a frame watched after this is one asked for.
        for (PlayerView *view : { replay->cameraView(), replay->screenView() })
            if (view
                && !QTest::qWaitFor([view] { return loaded(view) && view->hasPicture(); }, 10000)) {
                qWarning() << view->objectName() << "did not load:" << view->player()->mediaStatus()
                           << view->player()->error() << view->player()->errorString();
                return nullptr;
            }
        return replay;
    }

    // A copy of the recorded session under a new id, with the two movies copied in.
    VivaSession another(const QString &title)
    {
        VivaSession copy = m_session;
        copy.id = QUuid::createUuid();
        copy.title = title;
        const QString from = m_store->folder(m_session.id);
        const QString to = m_store->folder(copy.id);
        for (const char *name : { "/camera.mov", "/screen.mov" })
            QFile::copy(from + name, to + name);
        return copy;
    }

    TempDataRoot m_root;
    std::unique_ptr<SessionStore> m_store;
    VivaSession m_session;
};

QTEST_MAIN(TestReplayPlayback)
#include "tst_replayplayback.moc"
