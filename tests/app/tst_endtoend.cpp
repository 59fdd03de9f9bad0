// One whole viva with the real capture and speech objects: camera and microphone from test
// sources, the Xvfb screen, speech synthesised with flite into the null sink and recognised from
// its monitor, and the examiner played by a loopback Messages API server.

#include "appsettings.h"
#include "capturedevices.h"
#include "examineradapter.h"
#include "floatingpanel.h"
#include "floatingpanelcontrol.h"
#include "knowledgebase.h"
#include "loopbackserver.h"
#include "ownwindows.h"
#include "rubriclibrary.h"
#include "sessionfile.h"
#include "sessionstore.h"
#include "tempdataroot.h"
#include "testservices.h"

#include <QApplication>
#include <QtTest>

namespace {

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject turn(bool endViva, const QString &question)
{
    return { { "reaction", endViva ? "Thank you, that is all." : "Thank you." },
        { "question", question }, { "kind", "probe" }, { "criterion", "evaluation" },
        { "end_viva", endViva }, { "private_note", "noted" } };
}

QJsonObject scorecard()
{
    Scorecard card;
    card.overall_comment = "A clear, short presentation.";
    card.criteria = { { "evaluation", "Good", 64, { "[00:02] the quick brown fox" }, {}, {} } };
    card.lenses = { { "evidence", 6, "Some numbers." } };
    card.ethics_gate = { "not_mentioned", "" };
    card.top_actions = { "Show a baseline." };
    return card.toJson();
}

QStringList words(const QString &text)
{
    return text.toLower().split(QRegularExpression("[^a-z]+"), Qt::SkipEmptyParts);
}

// Fraction of the spoken words that were recognised anywhere in the heard text.
double overlap(const QString &spoken, const QString &heard)
{
    const QStringList expected = words(spoken);
    const QStringList heardWords = words(heard);
    const QSet<QString> got(heardWords.begin(), heardWords.end());
    int hits = 0;
    for (const QString &w : expected)
        hits += got.contains(w);
    return expected.isEmpty() ? 0 : double(hits) / expected.size();
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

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

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir work;

    QString synthesise(const QString &name, const QString &text)
    {
        const QString raw = work.filePath(name + "-raw.wav");
        const QString wav = work.filePath(name + ".wav");
        QProcess::execute("flite", { "-voice", "slt", "-t", text, "-o", raw });
        // Half a second of silence either side, so the recogniser hears the start and the end.
        QProcess::execute("sox", { raw, wav, "pad", "0.5", "1.0" });
        return wav;
    }

    // Plays into the default sink (the null sink), whose monitor is the microphone.
    static bool say(const QString &wav)
    {
        QProcess player;
        player.start("paplay", { wav });
        if (!player.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 30000)
            && player.exitCode() == 0;
    }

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
        const QString presentationWav = synthesise("presentation", presentation);
        const QString answer1Wav = synthesise("answer1", answer1);
        const QString answer2Wav = synthesise("answer2", answer2);

        TempDataRoot root;
        LoopbackServer server;
        QVERIFY(server.start());
        server.enqueue(
            LoopbackServer::textReply(compact(turn(false, "How did you measure it?")), true));
        server.enqueue(LoopbackServer::textReply(compact(turn(false, "What did you find?"))));
        server.enqueue(LoopbackServer::textReply(compact(turn(true, ""))));
        server.enqueue(LoopbackServer::textReply(compact(scorecard())));
        qputenv("ANTHROPIC_BASE_URL", server.url().toString().toUtf8());
        qputenv("KESTOVA_CAMERA_SOURCE", "videotestsrc is-live=true pattern=ball");

        QSettings settingsFile(work.filePath("kestova.conf"), QSettings::IniFormat);
        settingsFile.setValue("backend", "api");
        // Qt 6.4's flite engine can crash inside QAudioSink when an utterance ends with an
        // audio error; the speaker has its own tests, so the questions stay silent here.
        settingsFile.setValue("speakQuestions", false);
        AppSettings settings(&settingsFile, "test-key");
        SessionStore store(root.dataRoot());
        KnowledgeBase kb(root.dataRoot());
        RubricLibrary rubrics(root.dataRoot() + "/Rubrics",
            std::make_unique<QSettings>(work.filePath("rubrics.conf"), QSettings::IniFormat));

        // A window on the recorded screen whose colour the test changes, as slides would.
        QWidget slide;
        slide.setGeometry(0, 0, 1920, 1080);
        slide.setAutoFillBackground(true);
        auto paint = [&](Qt::GlobalColor colour) {
            QPalette p = slide.palette();
            p.setColor(QPalette::Window, colour);
            slide.setPalette(p);
            slide.update();
        };
        paint(Qt::darkGreen);
        slide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slide));

        CaptureDevices devices;
        // The slide window stands for another application here, so only the panel is ours.
        FloatingPanelControl *panelControl = nullptr;
        devices.screen.setOwnWindowsProvider([&] {
            QList<QRect> ours;
            if (panelControl && !panelControl->globalFrame().isEmpty())
                ours.append(panelControl->globalFrame());
            return ours;
        });
        bool refreshed = false;
        auto refresh = [&]() -> QCoro::Task<> {
            co_await devices.screen.refresh();
            refreshed = true;
        }();
        QVERIFY(waitFor([&] { return refreshed; }, 10000));
        QVERIFY(!devices.screen.displays().isEmpty());

        VivaController controller(devices.controllerDevices(), makeExaminerFactory());
        controller.setRubricLibrary(&rubrics);
        controller.setPanelFactory(
            FloatingPanelControl::factory([&](FloatingPanelControl &c) { panelControl = &c; }));
        controller.configure(&store, &settings, &kb);

        auto started = controller.start("End to end");
        QVERIFY2(
            waitFor([&] { return controller.stage().kind == VivaStage::Kind::presenting; }, 20000),
            qPrintable(controller.statusLine()));
        QVERIFY(panelControl && panelControl->panel()->isVisible());
        QTest::qWait(1500); // the recogniser and the screen sampler settle

        QVERIFY(say(presentationWav));
        paint(Qt::darkBlue);
        QVERIFY2(waitFor([&] { return !controller.session()->transcript.isEmpty(); }, 15000),
            "no speech was recognised");
        QVERIFY2(waitFor([&] { return !controller.session()->slides.isEmpty(); }, 15000),
            "no screenshot was kept");

        auto ended = controller.endPresentation();
        QVERIFY2(
            waitFor([&] { return controller.stage().kind == VivaStage::Kind::answering; }, 30000),
            qPrintable(controller.statusLine()));
        QVERIFY(!panelControl->panel()->isVisible());

        for (const QString &wav : { answer1Wav, answer2Wav }) {
            QTest::qWait(600);
            const qint64 index = controller.currentTurn()->index;
            QVERIFY(say(wav));
            QVERIFY2(waitFor([&] { return !controller.answerText(index).isEmpty(); }, 15000),
                "the answer was not recognised");
            auto finished = controller.finishAnswer();
            QVERIFY(waitFor(
                [&] {
                    return controller.stage().kind != VivaStage::Kind::answering
                        || controller.currentTurn()->index != index;
                },
                30000));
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
        const VivaSession stored = SessionFile::decode(file.readAll());
        QCOMPARE(toString(stored.phase), QString("finished"));
        QString presented;
        for (const TranscriptSegment &s : stored.transcript) {
            if (s.phase == "presentation")
                presented += s.text + ' ';
        }
        QVERIFY2(overlap(presentation, presented) >= 0.6, qPrintable(presented));
        QVERIFY(!stored.slides.isEmpty());
        QVERIFY(QFile::exists(folder + "/" + stored.slides.first().file));
        QCOMPARE(stored.turns.size(), 2);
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
            QVERIFY2(text.contains("Duration: 0:00:"), qPrintable(text));
        }
        QVERIFY(discover(folder + "/camera.mov")["text"].toString().contains("AAC"));
        QCOMPARE(server.requests().size(), 4);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
