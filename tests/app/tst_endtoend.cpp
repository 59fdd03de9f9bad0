// One whole viva with the real capture and speech objects: camera and microphone from test
// sources, the Xvfb screen, speech synthesised with flite into the null sink and recognised from
// its monitor, and the examiner played by a loopback Messages API server.

#include "appsettings.h"
#include "capturedevices.h"
#include "examineradapter.h"
#include "examinerreplies.h"
#include "floatingpanel.h"
#include "floatingpanelcontrol.h"
#include "knowledgebase.h"
#include "loopbackserver.h"
#include "mediaprobe.h"
#include "rubriclibrary.h"
#include "sessionfile.h"
#include "sessionstore.h"
#include "speechsamples.h"
#include "tempdataroot.h"
#include "testservices.h"
#include "vivaworld.h"

#include <optional>
#include <QApplication>
#include <QtTest>

namespace {

using ExaminerReplies::compact;
using ExaminerReplies::turn;
// The member is static, so its address is a plain function pointer and scorecard() can be called
// without a world.
const auto scorecard = &VivaWorld::scorecard;

// Splits into runs of the letters a to z in lower case; digits and punctuation only separate.
// "Don't stop 12" gives "don", "t" and "stop".
QStringList words(const QString &text)
{
    return text.toLower().split(QRegularExpression("[^a-z]+"), Qt::SkipEmptyParts);
}

// Fraction of the spoken words that were recognised anywhere in the heard text.
double overlap(const QString &spoken, const QString &heard)
{
    const QStringList expected = words(spoken);
    const QStringList heardWords = words(heard);
    // A set drops the order and the repeats of what was heard, while each repeat in the spoken
    // text still counts. If only "the" is heard of the nine-word presentation, which has it twice,
    // the result is 2/9.
    const QSet<QString> got(heardWords.begin(), heardWords.end());
    int hits = 0;
    for (const QString &w : expected)
        hits += got.contains(w);
    // A text without words scores 0, which fails the thresholds, and avoids a division by zero.
    return expected.isEmpty() ? 0 : double(hits) / expected.size();
}

// Keeps the event loop running while it waits, which the controller needs to make progress;
// returns false if the condition still does not hold after `ms`.
bool waitFor(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

// Passes on what the tool prints under the key "text". If the tool fails or takes too long the
// text may be empty, and the callers' searches in it then fail.
QJsonObject discover(const QString &file)
{
    QProcess probe;
    probe.start("gst-discoverer-1.0", { file });
    probe.waitForFinished(30000);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QJsonObject result { { "text", out } };
    return result;
}

} // namespace

// Checks the services and tools once, then takes one viva from start to scorecard. The synthesised
// speech and the world's data share one temporary directory.
class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir work;

private Q_SLOTS:
    void initTestCase()
    {
        if (!testServiceUp("x11") || !testServiceUp("pulse"))
            QFAIL("needs Xvfb and PulseAudio: run under scripts/with-test-services");
        for (const char *tool : { "flite", "sox", "paplay", "gst-discoverer-1.0" })
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        QVERIFY(work.isValid());
    }

    void wholeViva()
    {
        const QString presentation = "the quick brown fox jumps over the lazy dog";
        const QString answer1 = "we measured the latency with twelve users";
        const QString answer2 = "the results were better than the baseline";
        // All speech is synthesised before the viva starts, so that flite's running time does not
        // fall into the recording.
        const QString presentationWav
            = SpeechSamples::synthesisePadded(work.path(), "presentation", presentation).path;
        const QString answer1Wav
            = SpeechSamples::synthesisePadded(work.path(), "answer1", answer1).path;
        const QString answer2Wav
            = SpeechSamples::synthesisePadded(work.path(), "answer2", answer2).path;

        // Questions stay silent here; the whole viva through the screens speaks them.
        VivaWorld world(work.path(), false);
        QVERIFY(world.started);
        // Binds by position, not by name: this list must follow the order and number of
        // VivaWorld's members. The names refer to the world's own objects, not to copies.
        auto &[root, server, serverUp, settingsFile, settings, store, kb, rubrics] = world;
        // Four replies in the order in which the viva needs them: two questions, a closing turn
        // without a question, and the scorecard. The request count at the end of the test matches
        // them.
        server.enqueue(LoopbackServer::textReply(compact(turn("How did you measure it?")), true));
        server.enqueue(LoopbackServer::textReply(compact(turn("What did you find?"))));
        server.enqueue(
            LoopbackServer::textReply(compact(turn("", true, "Thank you, that is all."))));
        server.enqueue(LoopbackServer::textReply(compact(scorecard())));

        // Another application's window fills the recorded screen; the test changes its colour,
        // as slides would.
        QProcess slide;
        auto showSlide = [&](const char *colour) {
            // A QProcess cannot be started again while it runs, so the previous window is ended
            // and waited for first.
            if (slide.state() != QProcess::NotRunning) {
                slide.kill();
                slide.waitForFinished();
            }
            slide.start("gst-launch-1.0",
                { "-q", "videotestsrc", "pattern=solid-color",
                    QStringLiteral("foreground-color=%1").arg(colour), "!",
                    "video/x-raw,width=1920,height=1080,framerate=5/1", "!", "ximagesink" });
            return slide.waitForStarted();
        };
        QVERIFY(showSlide("0xff006400")); // dark green
        // waitForStarted() only tells that the process runs; its window needs a moment longer to
        // appear.
        QTest::qWait(1000);

        // The application's own wiring: its visible windows (the floating panel) are blacked out.
        CaptureDevices devices;
        FloatingPanelControl *panelControl = nullptr;
        // Set when the coroutine below has finished, which gives waitFor() a condition to poll
        // while the event loop runs.
        bool refreshed = false;
        auto refresh = [&]() -> QCoro::Task<> {
            co_await devices.screen.refresh();
            refreshed = true;
        }();
        QVERIFY(waitFor([&] { return refreshed; }, 10000));
        QVERIFY(!devices.screen.displays().isEmpty());

        VivaController controller(devices.controllerDevices(), makeExaminerFactory());
        controller.setRubricLibrary(&rubrics);
        // The callback hands the test the panel control once it is made, for its visibility and
        // its place on the screen.
        controller.setPanelFactory(
            FloatingPanelControl::factory([&](FloatingPanelControl &c) { panelControl = &c; }));
        controller.configure(&store, &settings, &kb);

        // The result is kept but not awaited. The stage tells how far the start has come, and the
        // status line explains a failure.
        auto started = controller.start("End to end");
        QVERIFY2(
            waitFor([&] { return controller.stage().kind == VivaStage::Kind::presenting; }, 20000),
            qPrintable(controller.statusLine()));
        QVERIFY(panelControl && panelControl->panel()->isVisible());
        // Read while the panel is up; by the time the pictures are examined it has long been
        // hidden.
        const QRect panel = panelControl->globalFrame();
        QVERIFY(!panel.isEmpty());
        // The session clock lags by at most a tick: a second later the panel is surely up.
        const double panelUpBy = controller.elapsed() + 1.0;
        QTest::qWait(1500); // the recogniser and the screen sampler settle

        QVERIFY(SpeechSamples::play(presentationWav));
        // Going from green to blue acts as a new slide shown while the panel is up, which the
        // second wait below needs.
        QVERIFY(showSlide("0xff00008b")); // dark blue
        QVERIFY2(waitFor([&] { return !controller.session()->transcript.isEmpty(); }, 15000),
            "no speech was recognised");
        QVERIFY2(waitFor(
                     [&] {
                         // The latest slide has to be late enough, not just present. If the panel
                         // was seen at 3.0 s, panelUpBy is 4.0: a slide from 3.5 s does not count,
                         // one from 4.2 s does.
                         const QList<SlideCapture> &slides = controller.session()->slides;
                         return !slides.isEmpty() && slides.last().time >= panelUpBy;
                     },
                     30000),
            "no screenshot was kept while the panel was up");

        auto ended = controller.endPresentation();
        QVERIFY2(
            waitFor([&] { return controller.stage().kind == VivaStage::Kind::answering; }, 30000),
            qPrintable(controller.statusLine()));
        QVERIFY(!panelControl->panel()->isVisible());

        for (const QString &wav : { answer1Wav, answer2Wav }) {
            QTest::qWait(600);
            // Remembered because the stage after this answer may be `answering` again, for the
            // next question; only the index tells the two apart.
            const qint64 index = controller.currentTurn()->index;
            QVERIFY(SpeechSamples::play(wav));
            QVERIFY2(waitFor([&] { return !controller.answerText(index).isEmpty(); }, 15000),
                "the answer was not recognised");
            auto finished = controller.finishAnswer();
            // First waits until this answer is left behind. Without this step the next wait could
            // be met at once by the answering stage that is just ending. currentTurn() is read
            // only while the stage is still `answering`.
            QVERIFY(waitFor(
                [&] {
                    return controller.stage().kind != VivaStage::Kind::answering
                        || controller.currentTurn()->index != index;
                },
                30000));
            // Then waits for a stage in which the viva rests. `error` is among them so that a
            // failure ends the wait early; the check for `done` after the loop then reports it
            // with the status line.
            QVERIFY(waitFor(
                [&] {
                    return controller.stage().kind == VivaStage::Kind::answering
                        || controller.stage().kind == VivaStage::Kind::done
                        || controller.stage().kind == VivaStage::Kind::error;
                },
                60000));
        }
        QVERIFY2(waitFor([&] { return controller.stage().kind == VivaStage::Kind::done; }, 60000),
            qPrintable(controller.statusLine()));

        const QString folder = store.folder(controller.session()->id);
        QFile file(folder + "/session.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // From here on the checks use what was written to disk, not the controller's memory.
        const VivaSession stored = SessionFile::decode(file.readAll());
        QCOMPARE(toString(stored.phase), QString("finished"));
        QString presented;
        for (const TranscriptSegment &s : stored.transcript) {
            if (s.phase == "presentation")
                presented += s.text + ' ';
        }
        // The presentation has nine words, so 0.6 asks for six of them: 6/9 is 0.67, while 5/9 is
        // only 0.56.
        QVERIFY2(overlap(presentation, presented) >= 0.6, qPrintable(presented));
        QVERIFY(!stored.slides.isEmpty());
        QVERIFY(QFile::exists(folder + "/" + stored.slides.first().file));
        slide.kill();
        slide.waitForFinished();

        // The panel's whole rectangle is black in the screenshot and in the screen movie; the
        // slide around it is not.
        auto blackPanel = [&panel](const QImage &image, double scale) {
            // Leaves out a 6-pixel border, where scaling and video compression may mix the panel
            // with the slide.
            const QRect inner = panel.adjusted(6, 6, -6, -6);
            for (int y = inner.top(); y <= inner.bottom(); y += 4) {
                for (int x = inner.left(); x <= inner.right(); x += 4) {
                    // `panel` is in screen coordinates and `scale` converts them to the image's.
                    // In a screenshot 960 pixels wide the scale is 0.5, so screen point (1000,
                    // 200) is read at (500, 100).
                    const QColor c = image.pixelColor(QPoint(x, y) * scale);
                    // Compressed black need not be exactly 0, so each channel may reach 40. The
                    // lambda returns an empty string for success and otherwise the colour and
                    // place that failed.
                    if (c.red() > 40 || c.green() > 40 || c.blue() > 40)
                        return QStringLiteral("%1 at %2,%3").arg(c.name()).arg(x).arg(y);
                }
            }
            // A point 40 pixels left of the panel has to be brighter than 60 in some channel. This
            // keeps a wholly black picture from passing; the dark green reaches 100 and the dark
            // blue 139.
            const QColor around
                = image.pixelColor(QPoint(panel.left() - 40, panel.center().y()) * scale);
            return std::max({ around.red(), around.green(), around.blue() }) > 60
                ? QString()
                : QStringLiteral("around: ") + around.name();
        };
        // The last slide of the presentation: the first may have been taken before the panel
        // came up, and the panel is hidden once the questions start.
        std::optional<SlideCapture> kept;
        for (const SlideCapture &s : stored.slides) {
            // Later matches overwrite earlier ones, so the last one stays. With no match `kept` is
            // empty, which the next check catches before it is used.
            if (s.phase == "presentation" && s.time >= panelUpBy)
                kept = s;
        }
        QVERIFY2(kept, "no slide was kept while the panel was up");
        const QImage shot(folder + "/" + kept->file);
        QVERIFY(!shot.isNull());
        const QString inShot = blackPanel(shot, double(shot.width()) / 1920);
        QVERIFY2(inShot.isEmpty(), qPrintable(inShot));
        // A frame from when the slide was kept: the panel was up by then whatever the load (at a
        // fixed 2 s a slow start may still be before the panel showed).
        const double slideAt
            = std::max(0.0, kept->time - stored.screenOffset) + 0.2;
        const MediaProbe::Decoded movie = MediaProbe::decode(folder + "/screen.mov", slideAt);
        QVERIFY2(movie.error.isEmpty(), qPrintable(movie.error));
        // The scale of 1.0 counts on the movie having the full size of the screen.
        const QString inMovie = blackPanel(movie.frame, 1.0);
        QVERIFY2(inMovie.isEmpty(), qPrintable(inMovie));
        // The third reply closed the questioning without asking anything, so it adds no turn.
        QCOMPARE(stored.turns.size(), 2);
        // Both answers have seven words, so 0.5 asks for at least four of them.
        QVERIFY2(
            overlap(answer1, stored.turns[0].answer) >= 0.5, qPrintable(stored.turns[0].answer));
        QVERIFY2(
            overlap(answer2, stored.turns[1].answer) >= 0.5, qPrintable(stored.turns[1].answer));
        for (const QATurn &t : stored.turns)
            QVERIFY(t.answeredAt && t.answerSeconds);
        QVERIFY(stored.scorecard);
        QCOMPARE(stored.scorecard->weightedMark, 64.0);
        QCOMPARE(stored.cameraFile, std::optional<QString>("camera.mov"));
        QCOMPARE(stored.screenFile, std::optional<QString>("screen.mov"));
        for (const char *movie : { "camera.mov", "screen.mov" }) {
            const QString text = discover(folder + "/" + movie)["text"].toString();
            QVERIFY2(text.contains("H.264"), qPrintable(text));
            // Matches a known length of less than a minute.
            QVERIFY2(text.contains("Duration: 0:00:"), qPrintable(text));
        }
        // Sound is expected in the camera movie; the screen movie is checked for its picture only.
        QVERIFY(discover(folder + "/camera.mov")["text"].toString().contains("AAC"));
        // One request for each queued reply: nothing was asked twice.
        QCOMPARE(server.requests().size(), 4);
    }
};

// The floating panel is a widget, so the test needs a full QApplication.
QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
