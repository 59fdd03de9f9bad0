/*
 * Drives CameraRecorder with GStreamer test sources and judges the movies it writes by reading
 * them back through MediaProbe. The source descriptions reach the recorder through two environment
 * variables, which initTestCase sets for the whole run and a Sources object replaces for one
 * scope, so a test creates its Sources before its recorder. A typical test calls start(), lets
 * runningWithin turn the event loop until the session is up, awaits startRecording, waits in real
 * time, awaits stopRecording and then probes the file. Device listing, camera selection and crop
 * geometry are checked on plain values, without a session. The movies go into one temporary
 * directory shared by the tests, under a different name in each.
 */
#include "awaittask.h"
#include "camerarecorder.h"
#include "killedrecording.h"
#include "mediaprobe.h"
#include "movierepair.h"
#include "testservices.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = CameraRecorder::Clock;

// is-live makes the source deliver at wall-clock pace, so the tests can compare a movie's length
// with the time they waited. Without it the frames would come as fast as they can be produced.
const QByteArray liveCamera
    = "videotestsrc is-live=true pattern=smpte ! video/x-raw,width=320,height=240,framerate=30/1";
const QByteArray liveMic = "audiotestsrc is-live=true wave=sine";

// Sets the source variables for the life of the object.
class Sources
{
public:
    // Declare it before the CameraRecorder it is meant for. Locals are destroyed in reverse order,
    // so the recorder is then gone before the variables change back.
    Sources(const QByteArray &camera, const QByteArray &mic)
    {
        set(CameraRecorder::cameraSourceVariable, camera);
        set(CameraRecorder::micSourceVariable, mic);
    }
    // Goes back to the two live defaults rather than to whatever was set before, so nested objects
    // would not restore each other's values.
    ~Sources()
    {
        set(CameraRecorder::cameraSourceVariable, liveCamera);
        set(CameraRecorder::micSourceVariable, liveMic);
    }

private:
    // A null array removes the variable, while an empty but non-null one would still set it.
    // QByteArray() is therefore the way to ask for a run without an override.
    static void set(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
};

CameraDevice::Probe probe(
    const QString &provider, const QString &name, QHash<QString, QString> properties)
{
    return { provider, name, properties };
}

// The property names under which a GStreamer V4L2 device reports its node, bus position and card.
// The pipewire helper below gives the same three facts under other names, so a test can describe
// one camera as both providers see it.
QHash<QString, QString> v4l2(const QString &path, const QString &bus, const QString &card)
{
    return { { "device.path", path }, { "v4l2.device.bus_info", bus },
        { "v4l2.device.card", card } };
}

// The node path appears twice, once bare and once with the prefix "v4l2:", and the bus position
// appears again inside node.name. Given the same path, bus and card as v4l2(), the result stands
// for the same physical camera.
QHash<QString, QString> pipewire(const QString &path, const QString &bus, const QString &card)
{
    return { { "object.path", "v4l2:" + path }, { "api.v4l2.path", path },
        { "api.v4l2.cap.bus_info", bus }, { "api.v4l2.cap.card", card },
        { "node.name", "v4l2_input." + bus } };
}

// start() returns before the session is up, so this polls in steps of 20 ms. QTest::qWait keeps
// the event loop turning meanwhile, which a plain sleep would not do. The state is read once more
// at the end, so a session that comes up during the last wait still counts.
bool runningWithin(CameraRecorder &camera, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!camera.isRunning() && timer.elapsed() < ms)
        QTest::qWait(20);
    return camera.isRunning();
}

// Counts preview frames as they arrive, for a preview shown at the test card's size.
struct FrameCounter
{
    // The size has to be set because no preview frames are made while the preview size is empty.
    // The lambda keeps a pointer to this object, so a counter must stay where it was constructed;
    // a copy would not go on counting.
    explicit FrameCounter(CameraRecorder &camera)
    {
        camera.setPreviewSize(QSize(320, 240));
        QObject::connect(
            &camera, &CameraRecorder::previewFrameChanged, &camera, [this](const QImage &frame) {
                ++frames;
                last = frame;
            });
    }
    int frames = 0;
    QImage last;
};

// How much later than the flashes of a flash-and-beep movie its beeps are heard, in seconds
// (the median over the flashes); nothing when the movie holds fewer than two flashes.
std::optional<double> avOffset(const QString &path)
{
    // Both tracks are decoded from the same file, and their times are compared directly: a
    // brightness point carries the time of its frame in x and the brightness in y, and sound.start
    // is added to each sample's position.
    const MediaProbe::Decoded picture = MediaProbe::decode(path);
    const MediaProbe::Sound sound = MediaProbe::decodeSound(path);
    if (!picture.error.isEmpty() || !sound.error.isEmpty() || sound.rate <= 0)
        return std::nullopt;
    QList<double> beeps;
    // Despite its name this holds the index of the last loud sample, not the start of the silence.
    qsizetype quietSince = 0;
    for (qsizetype i = 0; i < sound.samples.size(); ++i) {
        if (std::abs(sound.samples[i]) < 0.2)
            continue;
        // A loud sample opens a new beep only after more than half a second without one. At 44100
        // samples a second that is a gap of over 22050 samples, so the many swings within one beep
        // count once. Since the count starts at 0, a beep in the first half second of the track is
        // not listed.
        if (i - quietSince > sound.rate / 2)
            beeps.append(sound.start + double(i) / sound.rate);
        quietSince = i;
    }
    QList<double> offsets;
    for (qsizetype i = 1; i < picture.brightness.size(); ++i) {
        // A flash is a jump from below 100 to above 150 between two neighbouring frames. The first
        // frame cannot be a flash, as it has no dark frame before it, and a change from white to
        // black is passed over.
        if (picture.brightness[i - 1].y() >= 100 || picture.brightness[i].y() <= 150)
            continue;
        const double flash = picture.brightness[i].x();
        // The signed distance to the closest beep: positive when the beep comes after the flash.
        // For a flash at 3.00 s and beeps at 2.02 s and 3.02 s it is 0.02. With no beep at all the
        // value stays at 1e9, far outside any tolerance.
        double nearest = 1e9;
        for (const double beep : beeps) {
            if (std::abs(beep - flash) < std::abs(nearest))
                nearest = beep - flash;
        }
        offsets.append(nearest);
    }
    if (offsets.size() < 2)
        return std::nullopt;
    // The median keeps a single flash with a missing beep from spoiling the result. For an even
    // count it is the upper of the two middle values, such as index 2 of 4.
    std::sort(offsets.begin(), offsets.end());
    return offsets[offsets.size() / 2];
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase first. A slot
// ending in _data fills a table, and the slot of the same name without the ending then runs once
// for each row, reading its columns with QFETCH by the names given there.
class TestCameraRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any recorder exists. Tests that need other sources use a Sources object,
        // whose destructor returns to these same two values.
        qputenv(CameraRecorder::cameraSourceVariable, liveCamera);
        qputenv(CameraRecorder::micSourceVariable, liveMic);
        QVERIFY(m_dir.isValid());
    }

    // The expected ID is built from bus position and card name, because a /dev/video number can
    // change from one plugging-in to the next.
    void listsEachCameraOnceWithAStableID_data()
    {
        QTest::addColumn<QList<CameraDevice::Probe>>("probes");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");

        const QString bus = "usb-0000:00:14.0-1", bus2 = "usb-0000:00:14.0-2";
        QTest::newRow("none") << QList<CameraDevice::Probe> {} << QStringList {} << QStringList {};
        QTest::newRow("one v4l2 camera")
            << QList { probe("GstV4l2Device", "HD Webcam", v4l2("/dev/video0", bus, "HD Webcam")) }
            << QStringList { "v4l2:" + bus + "/HD Webcam" } << QStringList { "HD Webcam" };
        // Both probes name /dev/video0, so one entry is expected. It bears the V4L2 name "HD
        // Webcam" and not PipeWire's "HD Webcam (V4L2)".
        QTest::newRow("the same camera from v4l2 and PipeWire")
            << QList { probe("GstV4l2Device", "HD Webcam", v4l2("/dev/video0", bus, "HD Webcam")),
                   probe("GstPipeWireDevice", "HD Webcam (V4L2)",
                       pipewire("/dev/video0", bus, "HD Webcam")) }
            << QStringList { "v4l2:" + bus + "/HD Webcam" } << QStringList { "HD Webcam" };
        // The numbers 10 and 2 are chosen so that sorting by text fails: as strings,
        // "/dev/video10" comes before "/dev/video2".
        QTest::newRow("nodes listed in reverse come out in node order")
            << QList { probe("GstV4l2Device", "Second", v4l2("/dev/video10", bus2, "Second")),
                   probe("GstV4l2Device", "First", v4l2("/dev/video2", bus, "First")) }
            << QStringList { "v4l2:" + bus + "/First", "v4l2:" + bus2 + "/Second" }
            << QStringList { "First", "Second" };
        // Four probes, two nodes, two entries. Bus and card are the same for both nodes, so the ID
        // alone could not tell them apart; the lower node keeps the plain ID and the next one gets
        // "#2". The infrared node is listed first here to show that the suffix follows the node
        // order, not the order of the probes.
        QTest::newRow("colour and infrared nodes of one device, from both providers")
            << QList { probe("GstPipeWireDevice", "Cam IR", pipewire("/dev/video2", bus, "Cam")),
                   probe("GstPipeWireDevice", "Cam", pipewire("/dev/video0", bus, "Cam")),
                   probe("GstV4l2Device", "Cam", v4l2("/dev/video0", bus, "Cam")),
                   probe("GstV4l2Device", "Cam IR", v4l2("/dev/video2", bus, "Cam")) }
            << QStringList { "v4l2:" + bus + "/Cam", "v4l2:" + bus + "/Cam#2" }
            << QStringList { "Cam", "Cam IR" };
        // The last probe has neither properties nor a visible name. Its ID keeps the two blanks as
        // they are, while the name shown falls back to "Camera".
        QTest::newRow("no bus position: serial, then name") << QList {
            probe("X", "Serial cam", { { "device.serial", "ABC123" } }), probe("X", "  ", {})
        } << QStringList { "serial:ABC123", "name:  " } << QStringList { "Serial cam", "Camera" };
    }

    void listsEachCameraOnceWithAStableID()
    {
        QFETCH(QList<CameraDevice::Probe>, probes);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);
        QStringList gotIds, gotNames;
        for (const CameraDevice::Listed &l : CameraDevice::fromProbes(probes)) {
            gotIds << l.device.uniqueID;
            gotNames << l.device.name;
            QVERIFY(!l.device.uniqueID.contains("/dev/"));
            // l.probe is the index of the probe an entry was made from. The check ties the two
            // together: the entry must carry the trimmed name of that very probe, or "Camera" when
            // nothing is left after trimming.
            QCOMPARE(probes[l.probe].name.trimmed().isEmpty() ? QString("Camera")
                                                              : probes[l.probe].name.trimmed(),
                l.device.name);
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotNames, names);
    }

    // The settled value is an ID out of the current list, or an empty string when the list is
    // empty, even if a choice had been made before.
    void settlesTheSelection_data()
    {
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("settled");
        QTest::newRow("empty selection takes the first") << QStringList { "a", "b" } << ""
                                                         << "a";
        QTest::newRow("a listed choice stays") << QStringList { "a", "b" } << "b"
                                               << "b";
        QTest::newRow("an unplugged choice falls back") << QStringList { "a", "b" } << "gone"
                                                        << "a";
        QTest::newRow("no camera") << QStringList {} << "gone"
                                   << "";
        QTest::newRow("no camera, no choice") << QStringList {} << ""
                                              << "";
    }

    void settlesTheSelection()
    {
        QFETCH(QStringList, cameras);
        QFETCH(QString, selected);
        QFETCH(QString, settled);
        QList<CameraDevice> list;
        // The name is the ID in capitals, so returning the name in place of the ID would fail the
        // comparison.
        for (const QString &id : cameras)
            list.append({ id, id.toUpper() });
        QCOMPARE(CameraDevice::settledSelection(list, selected), settled);
    }

    // The expected rectangle is the largest centred part of the frame that has the view's shape.
    // For 1280x720 in a square view it is 720 wide, starting at (1280 - 720) / 2 = 280. For
    // 640x480 in a 400x120 strip the full width stays and the height becomes 640 * 120 / 400 =
    // 192, starting at (480 - 192) / 2 = 144.
    void aspectFillCropsWithoutBars_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QRect>("source");
        QTest::newRow("wide frame, square view")
            << QSize(1280, 720) << QSize(100, 100) << QRect(280, 0, 720, 720);
        QTest::newRow("wide frame, tall view")
            << QSize(640, 480) << QSize(120, 240) << QRect(200, 0, 240, 480);
        QTest::newRow("same shape") << QSize(640, 360) << QSize(320, 180) << QRect(0, 0, 640, 360);
        QTest::newRow("panel strip")
            << QSize(640, 480) << QSize(400, 120) << QRect(0, 144, 640, 192);
        // A frame without a size gives an empty rectangle rather than a division by zero.
        QTest::newRow("no frame") << QSize() << QSize(10, 10) << QRect();
    }

    void aspectFillCropsWithoutBars()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, view);
        QFETCH(QRect, source);
        QCOMPARE(CameraRecorder::aspectFillSource(frame, view), source);
    }

    void listsTheSourceOverrideAndGrantsAccess()
    {
        CameraRecorder camera;
        // With the camera variable set, the list holds the override alone, even on a machine with
        // a real camera, and the recorder has selected it without being told to.
        QCOMPARE(camera.cameras().size(), 1);
        QCOMPARE(camera.cameras().first().uniqueID,
            QString::fromLatin1(CameraRecorder::sourceOverrideID));
        QCOMPARE(camera.selectedCameraID(), camera.cameras().first().uniqueID);
        const CameraRecorder::Access access = awaitValue(CameraRecorder::requestAccess());
        QCOMPARE(access, (CameraRecorder::Access { true, true }));
    }

    void withoutDevicesAccessIsRefused()
    {
        // A missing sound server fails the test instead of skipping it, so a wrongly set up run
        // does not look like a pass. A connected camera, by contrast, is a property of the machine
        // and leads to a skip.
        if (!testServiceUp("pulse"))
            QFAIL("needs the PulseAudio server of scripts/with-test-services (pulse)");
        Sources sources { QByteArray(), QByteArray() };
        CameraRecorder camera;
        if (!camera.cameras().isEmpty())
            QSKIP("a real camera is connected to this machine");
        // The PulseAudio null sink's monitor serves as the microphone.
        QCOMPARE(camera.selectedCameraID(), QString());
        const CameraRecorder::Access access = awaitValue(CameraRecorder::requestAccess());
        // The first value stands for the camera and the second for the microphone.
        QCOMPARE(access, (CameraRecorder::Access { false, true }));

        // A session without a camera runs on the microphone alone and records sound only.
        camera.start();
        QVERIFY(runningWithin(camera));
        // The message is a notice here, not the end of the session: isRunning() is already true
        // when it is read.
        QCOMPARE(camera.lastError(), QString("No camera available."));
        const QString path = m_dir.filePath("sound-only.mov");
        QVERIFY(awaitValue(camera.startRecording(path)));
        QTest::qWait(1000);
        awaitValue(camera.stopRecording());
        // A recording that works clears no failure but that of an earlier recording.
        QCOMPARE(camera.lastError(), QString("No camera available."));
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        // An empty codec name means that the movie has no picture track, not one that is merely
        // empty.
        QCOMPARE(info.videoCodec, QString());
        QCOMPARE(info.audioCodec, QString("audio/mpeg"));
    }

    void recordsTwiceInOneSessionWhilePreviewRuns()
    {
        CameraRecorder camera;
        FrameCounter counter(camera);
        QSignalSpy recording(&camera, &CameraRecorder::isRecordingChanged);
        camera.start();
        QVERIFY(runningWithin(camera));
        // Frames must be flowing before the recording starts, so that the counts below measure the
        // effect of recording and not a slow start of the session.
        QTRY_VERIFY(counter.frames > 5);

        const QString first = m_dir.filePath("first.mov");
        const Clock::time_point before = Clock::now();
        const std::optional<Clock::time_point> moment = awaitValue(camera.startRecording(first));
        const Clock::time_point after = Clock::now();
        QVERIFY(moment);
        // The moment returned is on the recorder's own clock and lies within the call, so callers
        // can line up other events with the start of the movie.
        QVERIFY(*moment >= before && *moment <= after);
        QVERIFY(camera.isRecording());
        int frames = counter.frames;
        QTest::qWait(3000);
        // At the preview's rate of 15 a second.
        QVERIFY2(
            counter.frames - frames >= 30, qPrintable(QString::number(counter.frames - frames)));
        awaitValue(camera.stopRecording());
        QVERIFY(!camera.isRecording());
        // One change to true and one to false. The second recording brings the count to 4, where
        // it must stay after the extra stop at the end.
        QCOMPARE(recording.size(), 2);

        const MediaProbe::Info info = MediaProbe::probe(first);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.container, QString("video/quicktime"));
        QCOMPARE(info.videoCodec, QString("video/x-h264"));
        QCOMPARE(info.videoProfile, QString("high"));
        QCOMPARE(info.width, 320);
        QCOMPARE(info.height, 240);
        QCOMPARE(info.audioCodec, QString("audio/mpeg"));
        // MP3 bears the type audio/mpeg as well, so the version is what shows that the sound is
        // AAC.
        QCOMPARE(info.audioMpegVersion, 4);
        QVERIFY2(std::abs(info.duration - 3.0) < 0.4, qPrintable(QString::number(info.duration)));

        // Between recordings the preview goes on.
        frames = counter.frames;
        QTest::qWait(500);
        // Half a second gives about 7 frames at the preview's rate, so 4 is a lenient lower limit.
        QVERIFY(counter.frames - frames >= 4);

        const QString second = m_dir.filePath("second.mov");
        QVERIFY(awaitValue(camera.startRecording(second)));
        frames = counter.frames;
        QTest::qWait(1000);
        QVERIFY(counter.frames - frames >= 10);
        awaitValue(camera.stopRecording());
        const MediaProbe::Info again = MediaProbe::probe(second);
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QVERIFY2(std::abs(again.duration - 1.0) < 0.4, qPrintable(QString::number(again.duration)));
        QCOMPARE(again.audioMpegVersion, 4);
        QVERIFY(camera.lastError().isEmpty());

        // Stopping again does nothing.
        awaitValue(camera.stopRecording());
        QCOMPARE(recording.size(), 4);
    }

    void previewIsPaintedMirroredAndFilled()
    {
        CameraRecorder camera;
        camera.setPreviewSize(QSize(640, 480));
        camera.start();
        QVERIFY(runningWithin(camera));
        QTRY_VERIFY(!camera.latestFrame().isNull());
        const QImage frame = camera.latestFrame();
        // The preview was asked for at 640x480, but a frame is not enlarged beyond what the camera
        // delivers. Enlarging is left to the painting.
        QCOMPARE(frame.size(), QSize(320, 240));
        // The test card's bars run white ... blue from left to right.
        auto isWhite = [](QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; };
        auto isBlue = [](QColor c) { return c.blue() > 150 && c.red() < 60 && c.green() < 60; };
        // The frame itself is not mirrored: white is still on the left. Only paintPreview turns it
        // round, which the checks on the painted view rely on.
        QVERIFY(isWhite(frame.pixelColor(3, 20)));
        QVERIFY(isBlue(frame.pixelColor(frame.width() - 4, 20)));

        // A wide strip of a view: cropped to the middle rows, no bars, mirrored.
        QImage view(160, 60, QImage::Format_RGB32);
        // Green marks what the painting leaves out: a bar at any edge would show up as pure green
        // in a corner.
        view.fill(Qt::green);
        QPainter painter(&view);
        CameraRecorder::paintPreview(painter, frame, view.rect());
        painter.end();
        // The 160x60 view shows rows 60 to 179 of the frame at half size. View pixel (1, 5) thus
        // comes from about row 70 and, mirrored, from the frame's right edge, where the bar is
        // blue; pixel (158, 5) comes from the left edge, where it is white.
        QVERIFY2(isBlue(view.pixelColor(1, 5)), qPrintable(view.pixelColor(1, 5).name()));
        QVERIFY2(isWhite(view.pixelColor(158, 5)), qPrintable(view.pixelColor(158, 5).name()));
        for (const QPoint corner : { QPoint(0, 0), QPoint(159, 0), QPoint(0, 59), QPoint(159, 59) })
            QVERIFY(view.pixelColor(corner) != QColor(Qt::green));
    }

    void previewFramesAreMadeAtTheShownSizeAndRate()
    {
        CameraRecorder camera;
        FrameCounter counter(camera);
        camera.start();
        QVERIFY(runningWithin(camera));
        QTRY_VERIFY_WITH_TIMEOUT(counter.frames > 2, 10000);
        QCOMPARE(counter.last.size(), QSize(320, 240));

        // Scaled down to cover the view at the frame's proportions, even-sized; never up.
        camera.setPreviewSize(QSize(160, 60));
        QTRY_COMPARE_WITH_TIMEOUT(counter.last.size(), QSize(160, 120), 10000);
        // Here the height decides: 99/240 = 0.4125, and 320 * 0.4125 = 132.
        camera.setPreviewSize(QSize(40, 99));
        QTRY_COMPARE_WITH_TIMEOUT(counter.last.size(), QSize(132, 99), 10000);
        // Covering this view would need a factor above 4, so the size stops at the camera's own.
        camera.setPreviewSize(QSize(1000, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(counter.last.size(), QSize(320, 240), 10000);

        // No faster than the eye needs, from a camera of 30 frames a second.
        int frames = counter.frames;
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(counter.frames - frames >= 20, 10000);
        const double seconds = clock.elapsed() / 1000.0;
        // At 15 a second, 20 frames take about 1.33 s, and the limit is then 22. Passing on all 30
        // camera frames a second would reach 20 after 0.67 s, where the limit is about 12. The 2
        // extra frames allow for those that fall on the edges of the measured time.
        QVERIFY2(counter.frames - frames <= CameraRecorder::previewRate * seconds + 2,
            qPrintable(QStringLiteral("%1 frames in %2 s").arg(counter.frames - frames).arg(seconds)));

        // Nothing is made while no preview is shown; the recording still gets every frame.
        camera.setPreviewSize(QSize());
        QTest::qWait(200); // a frame already on its way may still arrive
        frames = counter.frames;
        const QString path = m_dir.filePath("unseen.mov");
        QVERIFY(awaitValue(camera.startRecording(path)));
        QTest::qWait(1000);
        awaitValue(camera.stopRecording());
        // Exact equality: a single preview frame made during the recording fails the test.
        QCOMPARE(counter.frames, frames);
        const MediaProbe::Decoded decoded = MediaProbe::decode(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // One second holds about 30 frames. Getting at least 25 shows that neither the preview's
        // lower rate nor its being switched off reaches the recording branch.
        QVERIFY2(decoded.frames >= 25, qPrintable(QString::number(decoded.frames)));

        // Shown again, the frames come back.
        camera.setPreviewSize(QSize(320, 240));
        QTRY_VERIFY_WITH_TIMEOUT(counter.frames > frames, 10000);
    }

    void recordingRightAfterStartWaitsForTheSession()
    {
        CameraRecorder camera;
        camera.start();
        // Proves that the session is not up yet, so the recording below really has to wait for it
        // instead of being refused as in a recorder that was not started.
        QVERIFY(!camera.isRunning());
        const QString path = m_dir.filePath("at-once.mov");
        QVERIFY(awaitValue(camera.startRecording(path)));
        QTest::qWait(500);
        awaitValue(camera.stopRecording());
        QVERIFY(MediaProbe::probe(path).error.isEmpty());
    }

    void noRecordingWhenNotRunningOrAlreadyRecording()
    {
        CameraRecorder camera;
        const QString idle = m_dir.filePath("idle.mov");
        // Without a start() before it there is nothing to wait for, so the call is refused and the
        // file is not even created.
        QCOMPARE(awaitValue(camera.startRecording(idle)), std::nullopt);
        QVERIFY(!QFile::exists(idle));

        camera.start();
        QVERIFY(runningWithin(camera));
        const QString first = m_dir.filePath("busy-first.mov");
        const QString second = m_dir.filePath("busy-second.mov");
        QVERIFY(awaitValue(camera.startRecording(first)));
        // The refusal must come before the second file is opened and must leave the first
        // recording untouched.
        QCOMPARE(awaitValue(camera.startRecording(second)), std::nullopt);
        QVERIFY(!QFile::exists(second));
        QVERIFY(camera.isRecording());
        // A start() while recording (the camera picker) waits for the recording to end.
        QTest::qWait(500);
        // The session must not restart here, as that would cut the first movie short. The movie
        // covers both waits of 500 ms, about 1 s, and the check for more than 0.8 s fails if it
        // ended at this call.
        camera.start();
        QTest::qWait(500);
        QVERIFY(camera.isRecording());
        awaitValue(camera.stopRecording());
        const MediaProbe::Info info = MediaProbe::probe(first);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QVERIFY2(info.duration > 0.8, qPrintable(QString::number(info.duration)));
        // The start() put off above takes effect once the recording has ended, so the session may
        // be down for a moment before it can record again.
        QVERIFY(runningWithin(camera));
        const QString after = m_dir.filePath("busy-after.mov");
        QVERIFY(awaitValue(camera.startRecording(after)));
        awaitValue(camera.stopRecording());
    }

    void failedStartsReportNoRecordingAndLeaveNoFile()
    {
        {
            CameraRecorder camera;
            camera.start();
            QVERIFY(runningWithin(camera));
            const QString path = m_dir.filePath("no-such-folder/camera.mov");
            // The file cannot be opened because its folder does not exist. This failure concerns
            // the recording alone, so the session must still be running afterwards.
            QCOMPARE(awaitValue(camera.startRecording(path)), std::nullopt);
            QVERIFY(!camera.isRecording());
            QCOMPARE(camera.lastError(),
                QString("Camera recording: the movie file cannot be opened (No such file or "
                        "directory)."));
            QVERIFY(camera.isRunning());
            // The session is unharmed.
            const QString good = m_dir.filePath("after-failure.mov");
            QVERIFY(awaitValue(camera.startRecording(good)));
            QTest::qWait(300);
            awaitValue(camera.stopRecording());
            QVERIFY(MediaProbe::probe(good).error.isEmpty());
        }
        {
            // Sources that never deliver: the file is opened, nothing reaches it.
            Sources sources("videotestsrc is-live=true ! valve drop=true",
                "audiotestsrc is-live=true ! valve drop=true");
            CameraRecorder camera;
            camera.setTiming({ 800ms, 500ms, 1000ms });
            camera.start();
            QVERIFY(runningWithin(camera));
            const QString path = m_dir.filePath("silent.mov");
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(awaitValue(camera.startRecording(path)), std::nullopt);
            // The call must wait for data before giving up, and must give up in bounded time. The
            // second of the timings set above is 500 ms; the lower limit of 450 ms allows for
            // timer coarseness.
            QVERIFY(timer.elapsed() >= 450 && timer.elapsed() < 3000);
            QVERIFY2(camera.lastError().startsWith("Camera recording: "),
                qPrintable(camera.lastError()));
            // By now the file had been opened, so the failed start has to remove it again.
            QVERIFY(!QFile::exists(path));
            QVERIFY(!camera.isRecording());
        }
    }

    void aCameraThatCannotStartLeavesTheMicrophone()
    {
        // The source fixes a width of 320 and the filter after it demands 640. The two cannot
        // agree, so the camera part fails while the microphone is in order.
        Sources sources("videotestsrc is-live=true ! video/x-raw,width=320,height=240"
                        " ! capsfilter caps=video/x-raw,width=640",
            liveMic);
        CameraRecorder camera;
        QSignalSpy errors(&camera, &CameraRecorder::lastErrorChanged);
        camera.start();
        // The wait is for an error and not for isRunning(), since the failure may appear either
        // while the session is being set up or after it has begun.
        QTRY_VERIFY(!errors.isEmpty());
        const QString error = camera.lastError();
        QVERIFY2(error == "No camera available." || error.startsWith("Camera session stopped: "),
            qPrintable(error));
        // Whichever way the camera failed, a new start() brings the session up without it.
        camera.start();
        QVERIFY(runningWithin(camera));
        QTRY_COMPARE(camera.lastError(), QString("No camera available."));
        const QString path = m_dir.filePath("microphone-only.mov");
        QVERIFY(awaitValue(camera.startRecording(path)));
        QTest::qWait(500);
        awaitValue(camera.stopRecording());
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.videoCodec, QString());
        QCOMPARE(info.audioMpegVersion, 4);
    }

    void evenSizeForAnOddCamera()
    {
        // Common H.264 video stores colour at half the width and height, which calls for even
        // dimensions. The odd row and column are dropped: 321x241 becomes 320x240. The "high"
        // profile also rules out a stream that kept full colour resolution, as that needs another
        // profile.
        Sources sources("videotestsrc is-live=true ! video/x-raw,width=321,height=241,"
                        "framerate=30/1",
            liveMic);
        CameraRecorder camera;
        camera.start();
        QVERIFY(runningWithin(camera));
        const QString path = m_dir.filePath("odd.mov");
        QVERIFY(awaitValue(camera.startRecording(path)));
        QTest::qWait(500);
        awaitValue(camera.stopRecording());
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.width, 320);
        QCOMPARE(info.height, 240);
        QCOMPARE(info.videoProfile, QString("high"));
    }

    void stopGivesUpOnAStalledWriter()
    {
        const QString fifo = m_dir.filePath("stalled.mov");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // A reader that never reads: the pipe fills and every write blocks.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);

        CameraRecorder camera;
        camera.setTiming({ 800ms, 5000ms, 800ms });
        FrameCounter counter(camera);
        camera.start();
        QVERIFY(runningWithin(camera));
        QVERIFY(awaitValue(camera.startRecording(fifo)));
        QTest::qWait(1000);
        QElapsedTimer timer;
        timer.start();
        awaitValue(camera.stopRecording());
        // A normal stop waits for the movie to be completed, which cannot happen while the pipe is
        // full. The limit of 2.5 s shows that stopRecording returns on its own, without anyone
        // reading.
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!camera.isRecording());
        // The stalled writer freezes neither the preview nor the session.
        const int frames = counter.frames;
        QTest::qWait(500);
        QVERIFY(counter.frames - frames >= 4);

        // Draining the pipe lets the abandoned recording close; then recording works again.
        std::thread drain([reader] {
            ::fcntl(reader, F_SETFL, 0);
            char buffer[65536];
            while (::read(reader, buffer, sizeof buffer) > 0) { }
        });
        const QString next = m_dir.filePath("after-stall.mov");
        // Runs while the other thread is draining, as the abandoned recording must be able to let
        // go of its file before the recorder can be used again.
        QVERIFY(awaitValue(camera.startRecording(next)));
        // read returns 0 once the last writer has closed the pipe, so the join also waits for the
        // abandoned recording to close. The descriptor is closed after that, because the thread
        // still uses it until then.
        drain.join();
        ::close(reader);
        QTest::qWait(300);
        awaitValue(camera.stopRecording());
        QVERIFY(MediaProbe::probe(next).error.isEmpty());
    }

    void soundAndPictureShareOneTimeBase_data()
    {
        // Samples per sound buffer at 44.1 kHz; the largest offset allowed, in seconds.
        QTest::addColumn<int>("samplesPerBuffer");
        QTest::addColumn<double>("tolerance");
        // 441 samples at 44.1 kHz last 10 ms, and 44100 last one second. The long buffers make it
        // likely that a recording starts in the middle of one, where a mistake in the time base
        // would be as large as the part cut off.
        QTest::newRow("10 ms sound buffers") << 441 << 0.020;
        // With a sound buffer far longer than a frame, the sound may still come out one
        // encoder frame (23 ms) early.
        QTest::newRow("1 s sound buffers") << 44100 << 0.050;
    }

    void soundAndPictureShareOneTimeBase()
    {
        QFETCH(int, samplesPerBuffer);
        QFETCH(double, tolerance);
        // The picture turns white every other second, and a short beep sounds on every second;
        // with a length, the sources end after that many seconds.
        auto picture = [](int seconds) {
            // One picture a second, black and white in turn, repeated up to 30 frames a second. A
            // change from dark to white thus comes every two seconds. A count of -1 lets the
            // source run without end.
            return QStringLiteral("videotestsrc pattern=blink num-buffers=%1"
                                  " ! video/x-raw,width=320,height=240,framerate=1/1 ! videorate"
                                  " ! video/x-raw,framerate=30/1")
                .arg(seconds);
        };
        auto sound = [samplesPerBuffer](int seconds) {
            // The tick interval is in nanoseconds, so 1000000000 is one second. The length is
            // turned into buffers: 8 s are 8 * 44100 / 441 = 800 short buffers, or 8 long ones. A
            // negative length stays -1, for no end.
            return QStringLiteral("audiotestsrc wave=ticks tick-interval=1000000000"
                                  " samplesperbuffer=%1 num-buffers=%2 ! audio/x-raw,rate=44100")
                .arg(samplesPerBuffer)
                .arg(seconds < 0 ? -1 : seconds * 44100 / samplesPerBuffer);
        };
        // The sources' own offset: both recorded from their first buffer by one plain pipeline.
        const QString plain
            = m_dir.filePath(QStringLiteral("flash-plain-%1.mov").arg(samplesPerBuffer));
        // The pipeline is split into single arguments because no shell is involved; the "!" signs
        // therefore need no quoting.
        const QStringList args = QProcess::splitCommand(
            QStringLiteral("-q %1 ! videoconvert ! x264enc tune=zerolatency ! h264parse"
                           " ! qtmux name=mux ! filesink location=%2 %3 ! audioconvert"
                           " ! avenc_aac ! aacparse ! mux.")
                .arg(picture(8), plain, sound(8)));
        QCOMPARE(QProcess::execute("gst-launch-1.0", args), 0);
        // Whatever offset the sources and the AAC encoding bring with them is in this movie too.
        // Comparing with it, rather than with zero, leaves the recorder's own share. Eight seconds
        // hold at least three flashes, more than the two avOffset asks for.
        const std::optional<double> expected = avOffset(plain);
        QVERIFY(expected);

        // Both sources count from the session's start and deliver each buffer at its start
        // time, as live sources do; the recording joins a session that has run a while.
        Sources sources((picture(-1) + " ! identity sync=true").toUtf8(),
            (sound(-1) + " ! identity sync=true").toUtf8());
        CameraRecorder camera;
        camera.start();
        QVERIFY(runningWithin(camera));
        // Lets the recording begin between two beeps and well after the session's start. If
        // picture and sound were each counted from their own first buffer, the two would drift
        // apart here; a recording made at the very start could hide that.
        QTest::qWait(1300);
        const QString path = m_dir.filePath(QStringLiteral("flash-%1.mov").arg(samplesPerBuffer));
        QVERIFY(awaitValue(camera.startRecording(path)));
        // Seven seconds again hold at least three changes from dark to white.
        QTest::qWait(7000);
        awaitValue(camera.stopRecording());
        const std::optional<double> offset = avOffset(path);
        QVERIFY(offset);
        QVERIFY2(std::abs(*offset - *expected) <= tolerance,
            qPrintable(QStringLiteral("%1 ms against %2 ms")
                           .arg(*offset * 1000, 0, 'f', 0)
                           .arg(*expected * 1000, 0, 'f', 0)));
    }

    void aFullDiskIsReportedAsSuch()
    {
        // Every write to /dev/full fails as on a full disk (ENOSPC), through the real file sink.
        CameraRecorder camera;
        camera.start();
        QVERIFY(runningWithin(camera));
        // The result is not checked, because the write may fail before or after the start is
        // reported. What must hold in both cases is the message and that the recording ends by
        // itself.
        awaitValue(camera.startRecording("/dev/full"));
        const QString expected = "Camera recording: the disk is full.";
        QTRY_COMPARE(camera.lastError(), expected);
        QTRY_VERIFY(!camera.isRecording());
        QTest::qWait(500); // the failures that follow from it change nothing
        QCOMPARE(camera.lastError(), expected);
        // Stopping a recording that has already failed must neither hang nor replace the message
        // that names the cause.
        awaitValue(camera.stopRecording());
        QCOMPARE(camera.lastError(), expected);
    }

    void aRecordingAfterAFullDiskReportsNoFailure()
    {
        CameraRecorder camera;
        camera.start();
        QVERIFY(runningWithin(camera));
        awaitValue(camera.startRecording("/dev/full"));
        QTRY_COMPARE(camera.lastError(), QString("Camera recording: the disk is full."));
        QTRY_VERIFY(!camera.isRecording());
        awaitValue(camera.stopRecording());

        // The next viva records on a disk with room.
        const QString path = m_dir.filePath("after-full.mov");
        QVERIFY2(awaitValue(camera.startRecording(path)), qPrintable(camera.lastError()));
        QVERIFY(camera.isRecording());
        // A successful start clears the failure left by the earlier recording. A message about the
        // session, such as a missing camera, would stay.
        QCOMPARE(camera.lastError(), QString());
        QTest::qWait(1500);
        awaitValue(camera.stopRecording());
        QCOMPARE(camera.lastError(), QString());
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.videoCodec, QString("video/x-h264"));
    }

    void killedRecordingKeepsAllButItsLastMoments_data()
    {
        QTest::addColumn<double>("seconds");
        // The short row checks that data reaches the file early on, the long one that it keeps
        // doing so and is not held back until the end.
        QTest::newRow("killed at 3 s") << 3.0;
        QTest::newRow("killed at 20 s") << 20.0;
    }

    void killedRecordingKeepsAllButItsLastMoments()
    {
        QFETCH(double, seconds);
        // A still picture and silence: a low bit rate, so little data waits for each write.
        Sources sources("videotestsrc is-live=true pattern=black"
                        " ! video/x-raw,width=640,height=480,framerate=30/1",
            "audiotestsrc is-live=true wave=silence");
        const QString path = m_dir.filePath(QStringLiteral("killed-%1.mov").arg(seconds));
        // RECORD_CHILD must expand to a string literal, as QStringLiteral needs one. The recording
        // is made by a separate program, so killing it leaves the test itself running to examine
        // the file. An empty return value means that this went as planned.
        const QString failure
            = recordAndKill(QStringLiteral(RECORD_CHILD), "camera", path, seconds);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // Decoded before the repair below changes the file, so this is what a player finds right
        // after the kill. At most 2 s may be lost: at least 18 s must remain of 20, and 1 s of 3.
        const MediaProbe::Decoded decoded = MediaProbe::decode(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QVERIFY2(decoded.lastTimestamp >= seconds - 2.0,
            qPrintable(QString::number(decoded.lastTimestamp)));
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.videoCodec, QString("video/x-h264"));
        QCOMPARE(info.audioMpegVersion, 4);

        // Repaired, it reports the length it holds.
        QCOMPARE(MovieRepair::state(path), MovieRepair::State::Unfinished);
        QVERIFY(MovieRepair::repair(path).repaired);
        // The sound may run up to a fragment beyond the last frame.
        const MediaProbe::Info repaired = MediaProbe::probe(path);
        // With a last frame at 19.0 s, for example, the reported length must lie between 19.0 and
        // 20.2 s.
        QVERIFY2(repaired.duration > decoded.lastTimestamp
                && repaired.duration < decoded.lastTimestamp + 1.2,
            qPrintable(QString("%1 against %2").arg(repaired.duration).arg(decoded.lastTimestamp)));
        // The same number of frames as before: the repair corrects what the movie says about
        // itself and loses none of its pictures.
        QCOMPARE(MediaProbe::decode(path).frames, decoded.frames);
    }

private:
    // Removed with its contents when the test object is destroyed. Tests share it, so a new test
    // needs file names of its own.
    QTemporaryDir m_dir;
};

// The guiless main creates a QCoreApplication, so the tests run without a display; painting into a
// QImage works there as well. The .moc include after it is needed because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCameraRecorder)
#include "tst_camerarecorder.moc"
