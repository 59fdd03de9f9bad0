/*
 * Checks screen recording at two levels: the rules behind it run on table rows with no X server,
 * and whole recordings are made of an Xvfb screen and read back from the finished movie. A
 * captured picture goes to ScreenshotSampler, which compares thumbnails to decide whether a JPEG
 * is handed on, and a recorder delivers that JPEG through onNewScreen. The movie goes to a file
 * which MediaProbe then opens and decodes. Tests that record ask hasX11() first and fail, rather
 * than skip, without the server. They share nothing but the temporary folder, so the recordings
 * made there use different file names.
 */
#include "awaittask.h"
#include "captureerror.h"
#include "killedrecording.h"
#include "mediaprobe.h"
#include "movierepair.h"
#include "screenrecorder.h"
#include "screenshotsampler.h"
#include "testservices.h"

#include <QBuffer>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A window of one flat colour at a known place, so that a test can predict the colour of a pixel
// in the captured picture. It has no frame, which keeps the coloured area equal to the geometry
// asked for.
class ColourWindow : public QRasterWindow
{
public:
    ColourWindow(QColor colour, QRect geometry)
        : m_colour(colour)
    {
        setFlags(Qt::FramelessWindowHint);
        setGeometry(geometry);
    }
    void setColour(QColor colour)
    {
        m_colour = colour;
        // Only schedules a repaint: the new colour reaches the screen once the event loop runs, so
        // a caller has to wait before it can expect the change in a capture.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_colour);
    }

private:
    QColor m_colour;
};

// With equal red, green and blue, the grey level survives conversion to one brightness byte, so
// tests can compute thumbnail differences straight from the levels. The default size has the shape
// 16:10, which is why emitRule() expects screenshots of 1600×1000.
QImage solid(int grey, QSize size = QSize(320, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(grey, grey, grey));
    return image;
}

// The limits are wide because JPEG and H.264 are lossy and shift colours a little; pure red (255,
// 0, 0) need not come back exactly.
bool isRed(QColor c)
{
    return c.red() > 190 && c.green() < 70 && c.blue() < 70;
}

bool isBlack(QColor c)
{
    return c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

// Returns an empty string when the server is there, otherwise the text to fail with. QFAIL works
// by returning from the function it stands in, so it has to be in the test itself; called in here
// it would end only this helper.
QString hasX11()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !testServiceUp("x11"))
        return QStringLiteral("needs the Xvfb server of scripts/with-test-services (x11)");
    return {};
}

} // namespace

// Qt Test calls the private slots in the order of declaration, with initTestCase() before the
// others. A slot whose name ends in _data fills the table for the slot of the same name, which
// then runs once for each row.
class TestScreenRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the remaining tests, so they can build paths from
        // m_dir without checking it again.
        QVERIFY(m_dir.isValid());
        // These tests stand for an X11 session whatever session runs them.
        qputenv("XDG_SESSION_TYPE", "x11");
        qunsetenv("WAYLAND_DISPLAY");
    }

    // The result is a share of the full brightness range, 0 for equal thumbnails and 1 for black
    // against white. Thumbnails that are empty or differ in length count as wholly different, even
    // two empty ones, so a missing thumbnail can't pass for an unchanged screen.
    void difference_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<double>("expected");
        // Bytes of 51 against 0 give 51 / 255 = 0.2. Where char is signed, char(255) is -1, so the
        // black and white row comes to 1.0 only if the bytes are read as unsigned; read as signed
        // they would differ by just 1.
        const QByteArray zeros(640, '\0'), full(640, char(255)), half(640, char(51));
        QTest::newRow("identical") << zeros << zeros << 0.0;
        QTest::newRow("black and white") << zeros << full << 1.0;
        QTest::newRow("a fifth") << zeros << half << 0.2;
        QTest::newRow("symmetric") << half << zeros << 0.2;
        QTest::newRow("first empty") << QByteArray() << zeros << 1.0;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << 1.0;
        QTest::newRow("lengths differ") << zeros << QByteArray(639, '\0') << 1.0;
    }

    void difference()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(double, expected);
        // QCOMPARE on doubles allows a tiny relative error, which lets 0.2 match although it has
        // no exact binary form. Against 0.0 that margin shrinks to nothing, so identical
        // thumbnails must give exactly zero.
        QCOMPARE(ScreenRecorder::difference(a, b), expected);
    }

    // A picture is handed on when it is close to the pass before it (the screen has settled) and
    // far enough from the last one handed on. The rows fence in the limits: a step of 3 levels (3
    // / 255, about 0.012) counts as settled and one of 110 (about 0.43) doesn't.
    void emitRule_data()
    {
        // Each pass's picture as a grey level; -1 is a pass whose screenshot failed.
        QTest::addColumn<QList<int>>("passes");
        QTest::addColumn<QList<int>>("emitted"); // 1 where a JPEG is handed on
        QTest::newRow("changing every pass") << QList { 10, 120, 10, 120 } << QList { 0, 0, 0, 0 };
        QTest::newRow("settled") << QList { 80, 80 } << QList { 0, 1 };
        QTest::newRow("settled stays handed on once")
            << QList { 80, 80, 80, 80 } << QList { 0, 1, 0, 0 };
        // Only the last picture handed on is remembered, not the whole history: once 200 has gone
        // out, the return to 80 counts as new.
        QTest::newRow("back to an older picture")
            << QList { 80, 80, 200, 200, 80, 80 } << QList { 0, 1, 0, 1, 0, 1 };
        // The 200 is seen in a single pass, so it never settles and never replaces 80 as the last
        // one handed on. The return to 80 therefore brings nothing new.
        QTest::newRow("back to the last one handed on")
            << QList { 80, 80, 200, 80, 80 } << QList { 0, 1, 0, 0, 0 };
        // 90 settles, but lies only 10 / 255, about 0.04, from the 80 already handed on.
        QTest::newRow("too close to the last one handed on")
            << QList { 80, 80, 90, 90 } << QList { 0, 1, 0, 0 };
        // The second pass hands on 83, and later passes are measured against that: 89 is 6 / 255,
        // about 0.024, away. Measuring against the last one handed on, not the pass before, is
        // what lets a long drift add up.
        QTest::newRow("slow drift") << QList { 80, 83, 86, 89 } << QList { 0, 1, 0, 0 };
        // A failed pass leaves the previous thumbnail in place, so the third pass is compared with
        // the first and settles. If failures cleared it, no pass in this row would have a
        // predecessor and nothing would be handed on.
        QTest::newRow("failed screenshots keep the thumbnails")
            << QList { 80, -1, 80, -1, 80 } << QList { 0, 0, 1, 0, 0 };
    }

    void emitRule()
    {
        QFETCH(QList<int>, passes);
        QFETCH(QList<int>, emitted);
        // One sampler serves the whole row, because the rule depends on the thumbnails it keeps
        // from one pass to the next.
        ScreenshotSampler sampler;
        for (qsizetype i = 0; i < passes.size(); ++i) {
            const std::optional<QByteArray> jpeg
                = sampler.pass(passes[i] < 0 ? QImage() : solid(passes[i]));
            QVERIFY2(jpeg.has_value() == (emitted[i] == 1), qPrintable(QString::number(i)));
            if (jpeg) {
                QBuffer buffer;
                buffer.setData(*jpeg);
                QImageReader reader(&buffer);
                QCOMPARE(reader.format(), QByteArray("jpeg"));
                // solid() makes 320×200, so the JPEG is scaled up by five: the screenshot width is
                // 1600 even for a smaller capture.
                QCOMPARE(reader.size(), QSize(1600, 1000));
            }
        }
    }

    // Tests the same rule without pictures, which allows states that are awkward to reach through
    // pass(), such as empty thumbnails. An absent optional means there was no such thumbnail yet;
    // an empty array is a thumbnail that holds nothing.
    void emitRuleOnThumbnails_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("previous");
        QTest::addColumn<std::optional<QByteArray>>("lastEmitted");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<bool>("emit");
        const QByteArray a(640, char(100)), b(640, char(200));
        const std::optional<QByteArray> none;
        QTest::newRow("first pass") << none << none << a << false;
        QTest::newRow("settled, nothing handed on yet") << std::optional(a) << none << a << true;
        QTest::newRow("empty previous thumbnail")
            << std::optional(QByteArray()) << none << a << false;
        QTest::newRow("empty current thumbnail")
            << std::optional(a) << none << QByteArray() << false;
        // Two empty thumbnails are equal as arrays, yet don't count as settled, because
        // difference() returns 1.0 for them.
        QTest::newRow("both empty") << std::optional(QByteArray()) << none << QByteArray() << false;
        // An empty last thumbnail is wholly different from any picture, so it doesn't hold back
        // the settled one.
        QTest::newRow("empty last handed on")
            << std::optional(a) << std::optional(QByteArray()) << a << true;
        QTest::newRow("settled on the last handed on")
            << std::optional(a) << std::optional(a) << a << false;
        QTest::newRow("settled on a new picture")
            << std::optional(b) << std::optional(a) << b << true;
    }

    void emitRuleOnThumbnails()
    {
        QFETCH(std::optional<QByteArray>, previous);
        QFETCH(std::optional<QByteArray>, lastEmitted);
        QFETCH(QByteArray, current);
        QFETCH(bool, emit);
        QCOMPARE(ScreenshotSampler::shouldEmit(previous, lastEmitted, current), emit);
    }

    // The width becomes 1600 and the height follows in proportion: 1080 × 1600 / 1920 = 900. Both
    // ends are guarded. A width of 0 is taken as 1 to avoid a division by zero, giving 2 × 1600 =
    // 3200, and 1 × 1600 / 4000 = 0.4 is raised to one row so that the picture doesn't vanish.
    void thumbnailAndScreenshotSizes_data()
    {
        QTest::addColumn<QSize>("captured");
        QTest::addColumn<QSize>("screenshot");
        QTest::newRow("full HD") << QSize(1920, 1080) << QSize(1600, 900);
        QTest::newRow("2560 by 1600") << QSize(2560, 1600) << QSize(1600, 1000);
        QTest::newRow("zero width counts as one") << QSize(0, 2) << QSize(1600, 3200);
        QTest::newRow("a sliver keeps one row") << QSize(4000, 1) << QSize(1600, 1);
    }

    void thumbnailAndScreenshotSizes()
    {
        QFETCH(QSize, captured);
        QFETCH(QSize, screenshot);
        QCOMPARE(ScreenshotSampler::screenshotSize(captured), screenshot);
        // An image with a zero side is null in Qt and has no pixels to scale, so the zero-width
        // row checks the size calculation alone.
        if (!captured.isEmpty()) {
            const QByteArray thumb
                = ScreenshotSampler::thumbnail(ScreenshotSampler::screenshot(solid(7, captured)));
            // A flat picture must give 640 bytes of its own grey level, whatever its shape; the
            // 4000×1 sliver goes through here too.
            QCOMPARE(thumb, QByteArray(640, char(7)));
        }
        QCOMPARE(ScreenshotSampler::thumbnail(QImage()), QByteArray());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QString>("label");
        // The u suffix matters: Qt Test checks while running that a value has exactly its column's
        // type, and a plain 2 would be an int, not a quint32.
        QTest::newRow("no name") << QString() << 2u << QString("Display 2 — 1920×1080");
        QTest::newRow("named") << QString("HDMI-1") << 7u << QString("HDMI-1 — 1920×1080");
    }

    void labels()
    {
        QFETCH(QString, name);
        QFETCH(quint32, id);
        QFETCH(QString, label);
        ScreenDisplay display;
        display.name = name;
        display.displayID = id;
        display.width = 1920;
        display.height = 1080;
        // The label depends only on the display passed in, so a fresh recorder without refresh()
        // will do. An empty name falls back to the display's number.
        QCOMPARE(ScreenRecorder().label(display), label);
    }

    // The selection stays while its display is in the list, and otherwise moves to the first one.
    // With an empty list it becomes the main display's number, which the test passes as 5.
    void displaySelection_data()
    {
        QTest::addColumn<QList<quint32>>("ids");
        QTest::addColumn<quint32>("selected");
        QTest::addColumn<quint32>("settled");
        QTest::newRow("stays") << QList<quint32> { 1, 2 } << 2u << 2u;
        QTest::newRow("unplugged goes to the first") << QList<quint32> { 1, 2 } << 9u << 1u;
        QTest::newRow("no display: the main display") << QList<quint32> {} << 9u << 5u;
    }

    void displaySelection()
    {
        QFETCH(QList<quint32>, ids);
        QFETCH(quint32, selected);
        QFETCH(quint32, settled);
        QList<ScreenDisplay> displays;
        for (quint32 id : ids) {
            ScreenDisplay d;
            d.displayID = id;
            displays.append(d);
        }
        QCOMPARE(ScreenDisplay::settledSelection(displays, selected, 5), settled);
    }

    // Window rectangles are in desktop coordinates, the results in pixels of the captured picture.
    // Each is moved by the display's origin, clipped to the display and scaled by the ratio.
    void ownWindowsMapToPicturePixels_data()
    {
        QTest::addColumn<QRect>("display");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QList<QRect>>("windows");
        QTest::addColumn<QList<QRect>>("pixels");
        QTest::newRow("one to one")
            << QRect(0, 0, 1920, 1080) << 1.0 << QList { QRect(100, 50, 300, 200) }
            << QList { QRect(100, 50, 300, 200) };
        // The first window starts at 1800 - 1920 = -120, so 120 of its 200 columns fall on the
        // other monitor and 80 remain from column 0. The second lies wholly outside and is left
        // out of the list, not kept as an empty rectangle.
        QTest::newRow("second monitor, clipped, one outside")
            << QRect(1920, 0, 1280, 1024) << 1.0
            << QList { QRect(1800, 10, 200, 100), QRect(0, 0, 50, 50) }
            << QList { QRect(0, 10, 80, 100) };
        QTest::newRow("scale two")
            << QRect(0, 0, 1280, 800) << 2.0 << QList { QRect(10, 20, 30, 40) }
            << QList { QRect(20, 40, 60, 80) };
    }

    void ownWindowsMapToPicturePixels()
    {
        QFETCH(QRect, display);
        QFETCH(double, ratio);
        QFETCH(QList<QRect>, windows);
        QFETCH(QList<QRect>, pixels);
        ScreenDisplay d;
        d.geometry = display;
        d.devicePixelRatio = ratio;
        d.width = int(display.width() * ratio);
        d.height = int(display.height() * ratio);
        QCOMPARE(d.pixelRects(windows), pixels);
    }

    // Either sign of Wayland, the session type or WAYLAND_DISPLAY, leads to the portal, even where
    // the platform is xcb and DISPLAY is set, as under XWayland. The X11 route needs xcb and a
    // DISPLAY with neither sign present.
    void routes_data()
    {
        using Route = ScreenRecorder::Route;
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("display");
        QTest::addColumn<Route>("route");
        QTest::newRow("X11 session") << "xcb"
                                     << "x11"
                                     << ""
                                     << ":0" << Route::x11;
        QTest::newRow("X11, no session type") << "xcb"
                                              << ""
                                              << ""
                                              << ":0" << Route::x11;
        QTest::newRow("native Wayland") << "wayland"
                                        << "wayland"
                                        << "wayland-0"
                                        << "" << Route::portal;
        QTest::newRow("XWayland") << "xcb"
                                  << "wayland"
                                  << "wayland-0"
                                  << ":0" << Route::portal;
        QTest::newRow("Wayland display only") << "xcb"
                                              << ""
                                              << "wayland-0"
                                              << ":0" << Route::portal;
        QTest::newRow("offscreen") << "offscreen"
                                   << ""
                                   << ""
                                   << "" << Route::unavailable;
        QTest::newRow("no DISPLAY") << "xcb"
                                    << "x11"
                                    << ""
                                    << "" << Route::unavailable;
    }

    void routes()
    {
        QFETCH(QString, platform);
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, display);
        QFETCH(ScreenRecorder::Route, route);
        // The environment comes in as arguments, so the rows can describe sessions other than the
        // one the test runs in.
        QCOMPARE(ScreenRecorder::route(platform, sessionType, waylandDisplay, display), route);
    }

    void refreshListsTheXServerMonitors()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        ScreenRecorder screen;
        awaitValue(screen.refresh());
        QVERIFY(!screen.permissionDenied());
        QCOMPARE(screen.displays().size(), 1);
        const ScreenDisplay d = screen.displays().first();
        QCOMPARE(QSize(d.width, d.height), QSize(1920, 1080));
        // Nothing was selected beforehand, so this also shows that refresh() settles the selection
        // on a display that exists.
        QCOMPARE(screen.selectedDisplayID(), d.displayID);
        QCOMPARE(screen.label(d), d.name + QString(" — 1920×1080"));
    }

    void recordsTheScreenWithOurWindowsBlackedOut()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        // Both windows are red, so black in the place of ours can't come from its own colour. Both
        // must be exposed before recording starts, or the test would examine an empty desktop.
        ColourWindow other(Qt::red, QRect(100, 100, 400, 300));
        ColourWindow ours(Qt::red, QRect(1200, 500, 400, 300));
        other.show();
        ours.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(QTest::qWaitForWindowExposed(&ours));

        ScreenRecorder screen;
        // The third value is the time between screenshot passes, the first how long start() waits
        // for a picture.
        screen.setTiming({ 4000ms, 3000ms, 300ms });
        screen.setOwnWindowsProvider([&ours] { return QList<QRect> { ours.frameGeometry() }; });
        QList<QByteArray> shots;
        screen.onNewScreen = [&shots](const QByteArray &jpeg) { shots.append(jpeg); };
        awaitValue(screen.refresh());

        const QString path = m_dir.filePath("screen.mov");
        const auto before = ScreenRecorder::Clock::now();
        const auto moment = awaitValue(screen.start(path));
        // start() returns a moment on the recorder's own clock, and it must fall within the call.
        QVERIFY(moment >= before && moment <= ScreenRecorder::Clock::now());
        QVERIFY(screen.isRecording());
        // The first settled screen comes at the second pass at the earliest.
        QTest::qWait(450);
        QCOMPARE(shots.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(shots.size() >= 1, 3000);
        // Four intervals of 300 ms: enough passes to show that a settled screen isn't handed on
        // repeatedly.
        QTest::qWait(1200);
        QCOMPARE(shots.size(), 1); // the screen did not change again
        awaitValue(screen.stop());
        QVERIFY(!screen.isRecording());
        QTest::qWait(900);
        QCOMPARE(shots.size(), 1); // nothing is handed on after stop()

        QBuffer buffer;
        buffer.setData(shots.first());
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage shot = reader.read();
        QCOMPARE(shot.size(), QSize(1600, 900));
        // Scales screen positions to the smaller screenshot. The centre of the other window, (300,
        // 250), lands on (250, 208). The point (1205, 505), five pixels inside the corner of ours,
        // lands on (1004, 420), and checks that the black reaches close to the edge.
        const double k = 1600.0 / 1920.0;
        QVERIFY(isRed(shot.pixelColor(int(300 * k), int(250 * k))));
        QVERIFY(isBlack(shot.pixelColor(int(1400 * k), int(650 * k))));
        QVERIFY(isBlack(shot.pixelColor(int(1205 * k), int(505 * k))));

        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.container, QString("video/quicktime"));
        QCOMPARE(info.videoCodec, QString("video/x-h264"));
        QCOMPARE(info.videoProfile, QString("high"));
        QCOMPARE(QSize(info.width, info.height), QSize(1920, 1080));
        // An empty codec name: the screen movie has no sound track.
        QCOMPARE(info.audioCodec, QString());
        // At most 15 frames a second on average (capture times jitter from frame to frame, and
        // the frame rate in a fragmented movie's header is only an estimate).
        const MediaProbe::Decoded decoded = MediaProbe::decode(path, 1.0);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QVERIFY(decoded.frames >= 10);
        // Frames are counted with the gaps between them: 31 frames with the last at 2.0 s make 30
        // / 2.0 = 15 a second. Dividing the full count would give too high a rate on a short
        // movie.
        const double rate = (decoded.frames - 1) / decoded.lastTimestamp;
        QVERIFY2(rate > 8 && rate < 16.5, qPrintable(QString::number(rate)));
        QVERIFY(isRed(decoded.frame.pixelColor(300, 250)));
        QVERIFY(isBlack(decoded.frame.pixelColor(1400, 650)));
        QVERIFY(isBlack(decoded.frame.pixelColor(1205, 505)));
        QVERIFY(screen.lastError().isEmpty());

        // A second viva records its own movie; the first settled screen is handed on again.
        const QString again = m_dir.filePath("screen-again.mov");
        awaitValue(screen.start(again));
        // The screen still shows the same picture, so a second JPEG comes only if start() forgets
        // what the previous recording handed on.
        QTRY_VERIFY_WITH_TIMEOUT(shots.size() == 2, 3000);
        awaitValue(screen.stop());
        QVERIFY(MediaProbe::probe(again).error.isEmpty());
    }

    void noScreenshotIsHandedOnAfterStop()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        // The window fills the screen, so a change of colour alters the whole thumbnail and can't
        // be mistaken for a small difference.
        ColourWindow window(Qt::darkGreen, QRect(0, 0, 1920, 1080));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ScreenRecorder screen;
        screen.setTiming({ 4000ms, 3000ms, 1000ms });
        int shots = 0;
        screen.onNewScreen = [&shots](const QByteArray &) { ++shots; };
        // Waits until the sampler has counted one more pass and returns soon after it, which lets
        // the test act at a known point between passes. After 3 s it gives up and returns false,
        // so a stalled sampler fails the test instead of hanging it.
        auto nextPass = [&screen] {
            const int passes = screen.samplerStats().passes;
            QElapsedTimer timer;
            timer.start();
            while (screen.samplerStats().passes == passes && timer.elapsed() < 3000)
                QTest::qWait(5);
            return screen.samplerStats().passes > passes;
        };
        awaitValue(screen.start(m_dir.filePath("last-pass.mov")));
        QVERIFY(nextPass());
        QVERIFY(nextPass());
        QTRY_COMPARE(shots, 1); // the green screen, settled
        // A new picture: the next pass sees it first, the one after would hand it on.
        QVERIFY(nextPass());
        // Changed just after a pass, which leaves nearly the whole interval of 1000 ms for the
        // repaint to reach the screen before the next one.
        window.setColour(Qt::darkMagenta);
        QVERIFY(nextPass());
        QCOMPARE(shots, 1);
        awaitValue(screen.stop());
        // Longer than one interval, so the pass that would have found the magenta screen settled
        // falls within the wait.
        QTest::qWait(1500);
        QCOMPARE(shots, 1);
    }

    void startTimesOutWhenNoPictureComes()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        ScreenRecorder screen;
        screen.setTiming({ 500ms, 3000ms, 2000ms });
        // An appsrc delivers only what the program pushes into it, and nothing is pushed here: the
        // pipeline is valid but no picture arrives.
        screen.setSourceOverride("appsrc is-live=true format=time"
                                 " caps=video/x-raw,format=BGRx,width=64,height=64,framerate=15/1");
        const QString path = m_dir.filePath("never.mov");
        QElapsedTimer timer;
        timer.start();
        QString thrown;
        try {
            awaitValue(screen.start(path));
        } catch (const CaptureError &e) {
            thrown = e.description();
        }
        // The limit is 500 ms; the lower bound allows for timer inaccuracy and still proves that
        // start() waited. Had it not thrown, the empty text would fail the next check.
        QVERIFY2(timer.elapsed() >= 450 && timer.elapsed() < 3000,
            qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(thrown.startsWith("Screen capture: "), qPrintable(thrown));
        QCOMPARE(screen.lastError(), thrown);
        QVERIFY(!screen.isRecording());
        // A failed start must not leave a movie behind that could be taken for a recording.
        QVERIFY(!QFile::exists(path));
        // Nothing is left running: stop() returns at once, and a new start works.
        timer.restart();
        awaitValue(screen.stop());
        QVERIFY(timer.elapsed() < 200);
    }

    void startFailsWhenTheMovieCannotBeWritten()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        ScreenRecorder screen;
        QString thrown;
        try {
            awaitValue(screen.start(m_dir.filePath("no-such-folder/screen.mov")));
        } catch (const CaptureError &e) {
            thrown = e.description();
        }
        // The prefix tells the two sides apart: "Screen recording" for writing the movie, "Screen
        // capture" for getting pictures.
        QVERIFY2(thrown.startsWith("Screen recording: "), qPrintable(thrown));
        QVERIFY(!screen.isRecording());
    }

    void aFullDiskIsReportedAsSuch()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        // Every write to /dev/full fails as on a full disk (ENOSPC), through the real file sink.
        ScreenRecorder screen;
        const QString expected = "Screen recording: the disk is full.";
        // The write error may arrive while start() is running or only after it has returned, so
        // both outcomes are accepted. What must hold in either case is the text in lastError().
        try {
            awaitValue(screen.start("/dev/full"));
        } catch (const CaptureError &e) {
            QCOMPARE(e.description(), expected);
        }
        QTRY_COMPARE(screen.lastError(), expected);
        QTRY_VERIFY(!screen.isRecording());
        QTest::qWait(500); // the failures that follow from it change nothing
        QCOMPARE(screen.lastError(), expected);
        // stop() after the failure has to finish normally and must keep the reason for the user to
        // read.
        awaitValue(screen.stop());
        QCOMPARE(screen.lastError(), expected);
    }

    void aRecordingAfterAFullDiskReportsNoFailure()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        ScreenRecorder screen;
        try {
            awaitValue(screen.start("/dev/full"));
        } catch (const CaptureError &) { }
        QTRY_COMPARE(screen.lastError(), QString("Screen recording: the disk is full."));
        QTRY_VERIFY(!screen.isRecording());
        awaitValue(screen.stop());

        // The next viva records on a disk with room; the set-up screen shows no failure.
        const QString path = m_dir.filePath("after-full.mov");
        awaitValue(screen.start(path));
        QVERIFY(screen.isRecording());
        // A successful start() clears the error of the recording before it, on the same recorder.
        QCOMPARE(screen.lastError(), QString());
        QTest::qWait(1500);
        awaitValue(screen.stop());
        QCOMPARE(screen.lastError(), QString());
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.videoCodec, QString("video/x-h264"));
    }

    // Needs no X server, since neither refresh() nor start() is called.
    void stopWhenIdleReturnsAtOnce()
    {
        ScreenRecorder screen;
        QElapsedTimer timer;
        timer.start();
        awaitValue(screen.stop());
        QVERIFY(timer.elapsed() < 100);
        QVERIFY(!screen.isRecording());
    }

    void killedRecordingKeepsAllButItsLastMoments_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("killed at 3 s") << 3.0;
        QTest::newRow("killed at 20 s") << 20.0;
    }

    void killedRecordingKeepsAllButItsLastMoments()
    {
        if (const QString missing = hasX11(); !missing.isEmpty())
            QFAIL(qPrintable(missing));
        QFETCH(double, seconds);
        // A still screen: a low bit rate, so little data waits for each write.
        ColourWindow still(Qt::darkGray, QRect(0, 0, 1920, 1080));
        still.show();
        QVERIFY(QTest::qWaitForWindowExposed(&still));
        // The seconds go into the name, as in killed-3.mov and killed-20.mov, so the rows don't
        // share a file.
        const QString path = m_dir.filePath(QStringLiteral("killed-%1.mov").arg(seconds));
        const QString failure
            = recordAndKill(QStringLiteral(RECORD_CHILD), "screen", path, seconds);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const MediaProbe::Decoded decoded = MediaProbe::decode(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // The permitted loss is a fixed 2 s and doesn't grow with the recording: at least 1 s must
        // remain of 3, and 18 s of 20.
        QVERIFY2(decoded.lastTimestamp >= seconds - 2.0,
            qPrintable(QString::number(decoded.lastTimestamp)));

        // Repaired, it reports the length it holds.
        QCOMPARE(MovieRepair::state(path), MovieRepair::State::Unfinished);
        QVERIFY(MovieRepair::repair(path).repaired);
        const MediaProbe::Info repaired = MediaProbe::probe(path);
        // The duration also covers the time the last frame is shown, about 1 / 15 = 0.067 s beyond
        // its timestamp; 0.15 s leaves room for that.
        QVERIFY2(std::abs(repaired.duration - decoded.lastTimestamp) < 0.15,
            qPrintable(QString("%1 against %2").arg(repaired.duration).arg(decoded.lastTimestamp)));
    }

    void relaunchStartsTheApplicationAgain()
    {
        const QString marker = m_dir.filePath("relaunch.txt");
        QProcess child;
        child.start(QStringLiteral(RECORD_CHILD),
            { QStringLiteral("relaunch"), marker, QStringLiteral("it's \"quoted\" $HOME") });
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitCode(), 0);
        auto lines = [&marker] {
            QFile file(marker);
            // Until the file can be opened the list is empty and the polling goes on. Trimming
            // drops the final line break, which would otherwise count as an extra empty line.
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split('\n')
                                                  : QList<QByteArray>();
        };
        // The first process has already ended by now; the second line comes from the relaunched
        // one, which isn't a child of this test and can only be noticed through the file.
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, 5000);
        const QByteArray args = "relaunch|" + marker.toUtf8() + "|it's \"quoted\" $HOME";
        QCOMPARE(lines().value(0), "first " + args);
        QCOMPARE(lines().value(1), "second " + args);
    }

private:
    // Deleted with its contents when the test object goes, so recordings don't pile up.
    QTemporaryDir m_dir;
};

int main(int argc, char **argv)
{
    // Screen capture needs the X server; without one the X11 tests fail with a clear message.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    // The platform plugin is chosen while this object is built, so QT_QPA_PLATFORM has to be set
    // before it. With "offscreen" the tests that need no X server can still run.
    QGuiApplication app(argc, argv);
    TestScreenRecorder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenrecorder.moc"
