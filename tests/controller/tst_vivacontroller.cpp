#include "appsettings.h"
#include "controllerrig.h"
#include "conversationfile.h"
#include "fakecapture.h"
#include "fakeexaminer.h"
#include "knowledgebase.h"
#include "recognitionvocabulary.h"
#include "rubriclibrary.h"
#include "sessionfile.h"
#include "sessionstore.h"
#include "smalldisk.h"
#include "tempdataroot.h"
#include "vivacontroller.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Kind = VivaStage::Kind;

namespace QTest {
template <> char *toString(const VivaStage &stage)
{
    return qstrdup(qPrintable(::toString(stage.kind) + QLatin1Char(' ') + stage.message));
}
} // namespace QTest

namespace {

const QString closingText = QStringLiteral(
    "{\"reaction\":\"Thank you, that concludes the viva.\",\"question\":\"\",\"kind\":\"closing\","
    "\"criterion\":\"delivery\",\"end_viva\":true,\"private_note\":\"\"}");

QJsonArray readConversation(const QString &folder)
{
    return QJsonDocument::fromJson(readFile(folder + "/conversation.json")).array();
}

QString firstText(const QJsonValue &message)
{
    return message.toObject()
        .value("content")
        .toArray()
        .first()
        .toObject()
        .value("text")
        .toString();
}

QString role(const QJsonValue &message)
{
    return message.toObject().value("role").toString();
}

Scorecard scorecard(qint64 mark)
{
    Scorecard card;
    card.overall_comment = QStringLiteral("Solid.");
    CriterionScore score;
    score.id = QStringLiteral("delivery");
    score.band = QStringLiteral("Good");
    score.mark = mark;
    card.criteria = { score };
    card.weightedMark = double(mark);
    return card;
}

using Rig = ControllerRig;

// "w1 w2 ... wN".
QString words(int count, const QString &separator = QStringLiteral(" "))
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append("w" + QString::number(i));
    return list.join(separator);
}

// Live notes every 20 ms and interjections shown for 300 ms.
void quickNotes(ControllerTiming &timing)
{
    timing.notesInterval = 20ms;
    timing.interjectionShown = 300ms;
}

// Moves the session clock to `at`, says enough for a notes request, and waits for the loop to
// send it.
std::shared_ptr<NotesRequest> notesRequestAt(Rig &rig, double at)
{
    const qsizetype before = rig.exam->notes.size();
    rig.advance(std::chrono::milliseconds(qRound64((at - rig.controller->elapsed()) * 1000)));
    if (!rig.tickTo(at))
        return nullptr;
    rig.transcriber->emitFinal(at, at + 1, words(40));
    if (!Rig::until([&] { return rig.exam->notes.size() == before + 1; }))
        return nullptr;
    return rig.exam->notes.last();
}

TranscriptSegment segmentAt(double start, const QString &text, const QString &phase,
    std::optional<qint64> turn = std::nullopt)
{
    TranscriptSegment segment;
    segment.start = start;
    segment.end = start + 5;
    segment.text = text;
    segment.phase = phase;
    segment.turn = turn;
    return segment;
}

QATurn turnAt(qint64 index, double askedAt, std::optional<double> answeredAt,
    const QString &question = QStringLiteral("What did you build?"))
{
    QATurn turn;
    turn.index = index;
    turn.askedAt = askedAt;
    turn.reaction = QStringLiteral("Thank you.");
    turn.question = question;
    turn.kind = QStringLiteral("probe");
    turn.criterion = QStringLiteral("evidence");
    if (answeredAt) {
        turn.answer = QStringLiteral("answer %1").arg(index);
        turn.answeredAt = answeredAt;
        turn.answerSeconds = *answeredAt - askedAt;
    }
    return turn;
}

// A stored viva interrupted while questioning: two presentation segments, two screenshots and
// question 0, asked at 100 s and answered at 130 s.
VivaSession interruptedViva()
{
    VivaSession session;
    session.title = QStringLiteral("Interrupted");
    session.phase = VivaPhase::questioning;
    session.maxQuestions = 8;
    session.presentationEndedAt = 90;
    session.transcript = { segmentAt(1, words(50), "presentation"),
        segmentAt(40, QStringLiteral("that is all"), "presentation"),
        segmentAt(101, QStringLiteral("answer 0"), "qa", 0) };
    SlideCapture first;
    first.time = 10;
    first.file = QStringLiteral("slides/001.jpg");
    first.phase = QStringLiteral("presentation");
    SlideCapture second = first;
    second.id = QUuid::createUuid();
    second.time = 20;
    second.file = QStringLiteral("slides/002.jpg");
    session.slides = { first, second };
    session.turns = { turnAt(0, 100, 130) };
    return session;
}

QJsonObject examinerMessage(const QString &question)
{
    return ConversationFile::message(
        "assistant", FakeExaminer::turn(FakeExaminer::question("Thank you.", question)).content);
}

QJsonObject studentMessage(const QString &text)
{
    return ConversationFile::message("user", { ConversationFile::textBlock(text) });
}

// Stores the session and, when given, its conversation file.
void storeViva(Rig &rig, const VivaSession &session, const std::optional<QJsonArray> &conversation)
{
    rig.store->save(session);
    if (conversation)
        QVERIFY(ConversationFile::write(rig.store->folder(session.id), *conversation));
}

QStringList noteTexts(const VivaSession &session)
{
    QStringList texts;
    for (const ExaminerNote &note : session.notes)
        texts.append(note.text);
    return texts;
}

} // namespace

class TestVivaController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- starting ----

    void startRefusedWithoutBackend_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("message");
        QTest::newRow("claude code") << "claudeCode"
                                     << "Claude Code CLI not found — check Settings (Ctrl+,).";
        QTest::newRow("api") << "api"
                             << "Add your Anthropic API key in Settings (Ctrl+,) first.";
    }
    void startRefusedWithoutBackend()
    {
        QFETCH(QString, backend);
        QFETCH(QString, message);
        Rig rig;
        rig.settings->setBackend(backend);
        rig.settings->setCliPath(rig.root.path() + "/no-such-claude");
        rig.settings->setApiKey({});
        // No tool in the usual places either.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", rig.root.path().toLocal8Bit());
        QVERIFY(!rig.settings->isReady());
        QCoro::Task<> task = rig.controller->start("T");
        qputenv("HOME", home);
        QVERIFY(task.isReady()); // decided without any wait
        QCOMPARE(rig.controller->stage(), VivaStage::error(message));
        QVERIFY(rig.log->calls.isEmpty());
        QVERIFY(!rig.controller->session());
        QVERIFY(rig.exam->setups.isEmpty());
    }

    void startRefusedWithoutAccess_data()
    {
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<QString>("message");
        QTest::newRow("microphone")
            << false << true
            << "Microphone access is required (check that a microphone is connected and enabled "
               "in your sound settings).";
        QTest::newRow("microphone and speech")
            << false << false
            << "Microphone access is required (check that a microphone is connected and enabled "
               "in your sound settings).";
        QTest::newRow("speech") << true << false
                                << "Speech recognition access is required (the en-US speech "
                                   "model package is not installed).";
    }
    void startRefusedWithoutAccess()
    {
        QFETCH(bool, mic);
        QFETCH(bool, speech);
        QFETCH(QString, message);
        Rig rig;
        rig.camera->access = { true, mic };
        rig.transcriber->access = speech;
        QCoro::Task<> task = rig.controller->start("T");
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->stage(), VivaStage::error(message));
        QCOMPARE(rig.controller->statusLine(), "Checking permissions…");
        // Both are asked before either answer is looked at.
        QCOMPARE(
            rig.log->calls, QStringList({ "camera.requestAccess", "transcriber.requestAccess" }));
        QVERIFY(!rig.controller->session());
        QVERIFY(rig.exam->setups.isEmpty());
    }

    void startSucceeds()
    {
        Rig rig;
        rig.settings->setSpeechLocale("en-US");
        rig.settings->setMaxQuestions(5);
        rig.settings->setTargetMinutes(12);
        rig.settings->setModel("claude-test");
        rig.settings->setPanelStyle("module");
        rig.settings->setQuestionEffort("max");
        Rubric mine = Rubric::builtin();
        mine.module = "My module";
        rig.rubrics->save(mine, "mine");
        rig.rubrics->setActiveID("mine");
        QFile notes(rig.kb->folder() + "/notes.md");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("GPT4 and GPT4 and GPT4");
        notes.close();
        rig.kb->reload();
        QSignalSpy statuses(rig.controller.get(), &VivaController::statusLineChanged);
        QStringList statusTexts;
        connect(rig.controller.get(), &VivaController::statusLineChanged, this,
            [&] { statusTexts.append(rig.controller->statusLine()); });
        QSignalSpy saves(rig.store.get(), &SessionStore::sessionsChanged);
        rig.advance(3s);
        QVERIFY(rig.startViva(QString()));
        QCOMPARE(saves.size(), 1);

        QCOMPARE(rig.log->calls,
            QStringList({ "camera.requestAccess", "transcriber.requestAccess", "camera.start",
                "camera.startRecording camera.mov", "screen.start screen.mov",
                "transcriber.start en-US", "panel.show" }));
        QCOMPARE(statusTexts,
            QStringList({ "Checking permissions…", "Starting camera…", "Starting screen recording…",
                "Recording. Present when ready." }));
        QCOMPARE(rig.transcriber->lastVocabulary,
            RecognitionVocabulary::fixedTerms + QStringList { "GPT4" });
        QCOMPARE(rig.transcriber->lastMaterials, rig.kb->combinedText());
        QCOMPARE(*rig.transcriber->lastSessionStart, *rig.clockNow);

        const VivaSession session = *rig.controller->session();
        QCOMPARE(session.title, "Mock viva");
        QCOMPARE(toString(session.phase), "presenting");
        QCOMPARE(session.maxQuestions, 5);
        QCOMPARE(session.targetPresentationMinutes, 12.0);
        QCOMPARE(session.cameraFile, std::optional<QString>("camera.mov"));
        QCOMPARE(session.screenFile, std::optional<QString>("screen.mov"));
        QCOMPARE(session.model, "claude-test");
        QCOMPARE(session.rubric, std::optional<Rubric>(mine));
        QCOMPARE(rig.exam->setups.size(), 1);
        const ExaminerSetup &setup = rig.exam->setups.first();
        QCOMPARE(setup.client.model, "claude-test");
        QCOMPARE(setup.client.apiKey, "sk-test");
        QCOMPARE(setup.client.backend, "api");
        QCOMPARE(setup.rubric, mine);
        QCOMPARE(setup.materials, rig.kb->combinedText());
        QVERIFY(setup.materials.contains("GPT4"));
        QCOMPARE(setup.studentContext, rig.settings->studentContext());
        QCOMPARE(setup.panelStyle, "module");
        QCOMPARE(setup.efforts.live, "low");
        QCOMPARE(setup.efforts.question, "max");
        QCOMPARE(setup.efforts.grading, "xhigh");
        QVERIFY(QFileInfo(rig.folder() + "/slides").isDir());
        QCOMPARE(rig.camera->lastFile, rig.folder() + "/camera.mov");

        // Saved once, on reaching the presentation.
        const std::optional<VivaSession> stored = rig.stored();
        QVERIFY(stored);
        QCOMPARE(toString(stored->phase), "presenting");
        QCOMPARE(rig.store->sessions().size(), 1);
    }

    void startKeepsBlankTitleAndRunningCamera()
    {
        Rig rig;
        rig.camera->running = true;
        QVERIFY(rig.startViva("   "));
        QCOMPARE(rig.controller->session()->title, "   ");
        QVERIFY(!rig.log->calls.contains("camera.start"));
    }

    void recordingOffsetsComeFromTheRecorders()
    {
        Rig rig;
        rig.camera->startGate.close();
        QCoro::Task<> task = rig.controller->start("T");
        QVERIFY(Rig::until([&] { return rig.camera->startGate.waiting() == 1; }));
        rig.advance(1500ms);
        rig.camera->startGate.open();
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->session()->cameraOffset, 1.5);
        QCOMPARE(rig.controller->session()->screenOffset, 1.5);
    }

    void recordingsThatNeverStartLeaveNoFile_data()
    {
        QTest::addColumn<bool>("cameraAccess");
        QTest::addColumn<bool>("cameraStarts");
        QTest::addColumn<bool>("screenStarts");
        QTest::addColumn<QString>("screenFailure");
        QTest::newRow("camera refused") << false << true << true << QString();
        QTest::newRow("camera never records") << true << false << true << QString();
        QTest::newRow("screen never records") << true << true << false << QString();
        QTest::newRow("screen fails") << true << true << true << "No display to record.";
    }
    void recordingsThatNeverStartLeaveNoFile()
    {
        QFETCH(bool, cameraAccess);
        QFETCH(bool, cameraStarts);
        QFETCH(bool, screenStarts);
        QFETCH(QString, screenFailure);
        Rig rig;
        rig.camera->access.camera = cameraAccess;
        rig.camera->recordingStarts = cameraStarts;
        rig.screen->recordingStarts = screenStarts;
        if (!screenFailure.isEmpty())
            rig.screen->startFailure = screenFailure;
        QStringList statusTexts;
        connect(rig.controller.get(), &VivaController::statusLineChanged, this,
            [&] { statusTexts.append(rig.controller->statusLine()); });
        rig.advance(2s);
        QVERIFY(rig.startViva());
        const VivaSession session = *rig.controller->session();
        const bool cameraFile = cameraAccess && cameraStarts;
        const bool screenFile = screenStarts && screenFailure.isEmpty();
        QCOMPARE(session.cameraFile.has_value(), cameraFile);
        QCOMPARE(session.screenFile.has_value(), screenFile);
        QCOMPARE(session.cameraOffset, 0.0);
        QCOMPARE(session.screenOffset, 0.0);
        QCOMPARE(rig.log->matching("camera.startRecording").size(), cameraAccess ? 1 : 0);
        QCOMPARE(rig.controller->statusLine(),
            screenFailure.isEmpty() ? "Recording. Present when ready."
                                    : "Screen recording unavailable: no display to record.");
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::presenting));
    }

    // The screen not being recorded is said, once, for the whole presentation.
    void aScreenFailureStaysSaidWhilePresenting_data()
    {
        QTest::addColumn<QString>("failure"); // as the recorder words it
        QTest::addColumn<QString>("status");
        QTest::newRow("chooser cancelled")
            << "Screen capture unavailable: you did not choose a screen or window to share."
            << "Screen recording unavailable: you did not choose a screen or window to share.";
        QTest::newRow("no picture")
            << "Screen capture: no picture came from the display within 4 s."
            << "Screen recording unavailable: no picture came from the display within 4 s.";
        QTest::newRow("movie not written")
            << "Screen recording: could not open the file."
            << "Screen recording unavailable: could not open the file.";
        QTest::newRow("no display") << "No display to record."
                                    << "Screen recording unavailable: no display to record.";
        QTest::newRow("a name first") << "X11 went away."
                                      << "Screen recording unavailable: X11 went away.";
    }

    void aScreenFailureStaysSaidWhilePresenting()
    {
        QFETCH(QString, failure);
        QFETCH(QString, status);
        Rig rig(quickNotes);
        rig.screen->startFailure = failure;
        QVERIFY(rig.startViva());
        QCOMPARE(rig.controller->statusLine(), status);
        QCOMPARE(rig.controller->statusLine().count("unavailable"), 1);
        QVERIFY(!rig.controller->session()->screenFile);

        // Other news of the presentation is said beside it, not instead of it.
        rig.transcriber->emitFinal(1, 2, words(40));
        QVERIFY(Rig::until([&] { return rig.exam->notes.size() == 1; }));
        rig.exam->notes.first()->fail("The examiner did not answer.");
        QVERIFY(Rig::until([&] { return rig.controller->statusLine().startsWith("Examiner"); }));
        QCOMPARE(rig.controller->statusLine(),
            "Examiner notes: The examiner did not answer. · Screen recording unavailable");
        rig.transcriber->emitFailure("Speech recognition stopped: the microphone is gone.");
        QCOMPARE(rig.controller->statusLine(),
            "Speech recognition stopped: the microphone is gone. · Screen recording unavailable");
    }

    void theSharingDialogIsSaidWhileItWaits()
    {
        Rig rig;
        rig.screen->choiceGate.close();
        QStringList statusTexts;
        connect(rig.controller.get(), &VivaController::statusLineChanged, this,
            [&] { statusTexts.append(rig.controller->statusLine()); });
        QCoro::Task<> task = rig.controller->start("T");
        const QString choosing = "Choose a screen or window to share…";
        QVERIFY(Rig::until([&] { return rig.controller->statusLine() == choosing; }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::starting));
        rig.screen->choiceGate.open();
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->statusLine(), "Recording. Present when ready.");
        const qsizetype shown = statusTexts.indexOf(choosing);
        QCOMPARE(statusTexts.value(shown - 1), "Starting screen recording…");
        QCOMPARE(statusTexts.value(shown + 1), "Starting screen recording…");
    }

    // A device check that never answers does not hold the start; its late answer does nothing.
    void aDeviceCheckThatNeverAnswersEndsTheStart()
    {
        Rig rig([](ControllerTiming &timing) { timing.accessLimit = 1000ms; });
        rig.camera->accessGate.close();
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<> task = rig.controller->start("T");
        QVERIFY(Rig::finish(task, 30000));
        QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(rig.controller->stage(),
            VivaStage::error("The camera and microphone did not answer within 1 s. Close other "
                             "programs that use them, then start again."));
        rig.camera->accessGate.open();
        QCoreApplication::processEvents();
        QCOMPARE(rig.controller->stage(),
            VivaStage::error("The camera and microphone did not answer within 1 s. Close other "
                             "programs that use them, then start again."));
        QVERIFY(rig.log->matching("camera.start").isEmpty());
        QVERIFY(!rig.controller->session());
    }

    void recognitionFailureStopsCaptureInOrder()
    {
        Rig rig;
        rig.transcriber->startFailure = "No speech model.";
        QCoro::Task<> task = rig.controller->start("T");
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->stage(),
            VivaStage::error("Speech recognition could not start: No speech model."));
        QCOMPARE(rig.controller->statusLine(), "Starting screen recording…");
        const qsizetype failed = rig.log->calls.indexOf("transcriber.start en-GB");
        QCOMPARE(rig.log->calls.mid(failed + 1),
            QStringList(
                { "speaker.stop", "transcriber.stop", "camera.stopRecording", "screen.stop" }));
        QVERIFY(rig.controller->session());
        QCOMPARE(toString(rig.controller->session()->phase), "presenting");
        QVERIFY(!rig.stored()); // this path saves nothing itself
    }

    // A start that fails after the recordings began leaves no folder of half a viva behind.
    void aFailedStartLeavesNothingHalfMade()
    {
        Rig rig;
        rig.transcriber->startFailure = "No sound server.";
        rig.screen->choiceGate.close();
        QCoro::Task<> task = rig.controller->start("T");
        QVERIFY(Rig::until([&] { return rig.screen->choiceGate.waiting() == 1; }));
        const QString dir = QFileInfo(rig.screen->lastFile).absolutePath();
        QVERIFY(QFileInfo(dir).isDir());
        QFile(rig.screen->lastFile).open(QIODevice::WriteOnly); // the recorders wrote a little
        rig.screen->emitScreen("jpeg"); // and a slide came
        rig.screen->choiceGate.open();
        QVERIFY(Rig::finish(task));
        QVERIFY(rig.controller->stage().is(Kind::error));
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(!rig.controller->session()->screenFile);
        QVERIFY(!rig.controller->session()->cameraFile);
        QVERIFY(rig.controller->session()->slides.isEmpty());
        QTest::qWait(rig.timing.saveWindow.count() + 100); // no deferred save brings it back
        QVERIFY(!QFileInfo::exists(dir));
        rig.store->reload();
        QVERIFY(rig.store->sessions().isEmpty());
    }

    void startActsOnlyWhenIdleDoneOrError()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        rig.log->clear();
        QCoro::Task<> again = rig.controller->start("Second");
        QVERIFY(again.isReady());
        QVERIFY(rig.log->calls.isEmpty());
        QCOMPARE(rig.controller->session()->title, "Practice");

        // A second start during a start changes nothing either.
        Rig other;
        other.camera->startGate.close();
        QCoro::Task<> first = other.controller->start("A");
        QVERIFY(Rig::until([&] { return other.camera->startGate.waiting() == 1; }));
        QCoro::Task<> second = other.controller->start("B");
        QVERIFY(second.isReady());
        other.camera->startGate.open();
        QVERIFY(Rig::finish(first));
        QCOMPARE(other.controller->session()->title, "A");
        QCOMPARE(other.exam->setups.size(), 1);
    }

    void abandonDuringStartStopsWhatStarted()
    {
        Rig rig;
        rig.camera->startGate.close();
        QCoro::Task<> start = rig.controller->start("T");
        QVERIFY(Rig::until([&] { return rig.camera->startGate.waiting() == 1; }));
        QCoro::Task<> abandon = rig.controller->abandon();
        QVERIFY(Rig::finish(abandon));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        // The camera confirms its recording only now: the superseded start stops it again and
        // starts nothing more.
        rig.camera->startGate.open();
        QVERIFY(Rig::finish(start));
        QVERIFY(!rig.camera->recording);
        QVERIFY(rig.log->matching("screen.start").isEmpty());
        QVERIFY(rig.log->matching("transcriber.start").isEmpty());
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        QCOMPARE(toString(rig.controller->session()->phase), "failed");
    }

    // ---- segments, screens, saving ----

    void segmentsAndScreensAreTaggedByStage()
    {
        Rig rig;
        rig.camera->startGate.close();
        QCoro::Task<> starting = rig.controller->start("T");
        QVERIFY(Rig::until([&] { return rig.camera->startGate.waiting() == 1; }));
        rig.transcriber->emitFinal(0.5, 1.0, "while starting");
        rig.screen->emitScreen("jpeg-1");
        rig.camera->startGate.open();
        QVERIFY(Rig::finish(starting));

        rig.transcriber->emitFinal(2, 3, "presenting");
        rig.screen->emitScreen("jpeg-2");
        rig.pendingEnd = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        rig.transcriber->emitFinal(4, 5, "thinking");
        rig.screen->emitScreen("jpeg-3");
        rig.exam->turns.last()->succeed(FakeExaminer::turn(FakeExaminer::question("", "Q1?")));
        QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::answering); }));
        rig.transcriber->emitFinal(6, 7, "answering");
        rig.screen->emitScreen("jpeg-4");

        const VivaSession session = *rig.controller->session();
        QCOMPARE(session.transcript.size(), 4);
        const QStringList phases { "presentation", "presentation", "qa", "qa" };
        const QList<std::optional<qint64>> turns { {}, {}, {}, 0 };
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(session.transcript.at(i).phase, phases.at(i));
            QCOMPARE(session.transcript.at(i).turn, turns.at(i));
        }
        QCOMPARE(session.transcript.at(0).start, 0.5);
        QCOMPARE(session.transcript.at(0).text, "while starting");
        // A screen taken while still starting is not part of the presentation.
        const QStringList slidePhases { "qa", "presentation", "qa", "qa" };
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(session.slides.at(i).phase, slidePhases.at(i));
            QCOMPARE(session.slides.at(i).file, QString::asprintf("slides/%03d.jpg", i + 1));
            QCOMPARE(readFile(rig.folder() + "/" + session.slides.at(i).file),
                QByteArray("jpeg-") + QByteArray::number(i + 1));
        }
    }

    void slidesAreNumberedWithoutGaps()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        const QString slides = rig.folder() + "/slides";
        rig.advance(2500ms);
        rig.screen->emitScreen("a");
        // A folder in the way makes the second write fail: it is not listed, and its number is
        // not given out again.
        QVERIFY(QDir(slides).mkdir("002.jpg"));
        rig.screen->emitScreen("b");
        rig.screen->emitScreen("c");
        const VivaSession first = *rig.controller->session();
        QCOMPARE(first.slides.size(), 2);
        QCOMPARE(first.slides.at(0).file, "slides/001.jpg");
        QCOMPARE(first.slides.at(1).file, "slides/003.jpg");
        QCOMPARE(first.slides.at(0).time, 2.5);
        QCOMPARE(readFile(slides + "/003.jpg"), QByteArray("c"));

        QCoro::Task<> abandon = rig.controller->abandon();
        QVERIFY(Rig::finish(abandon));
        // Without a session nothing is recorded and the count keeps its value.
        rig.controller->reset();
        rig.screen->emitScreen("dropped");
        rig.transcriber->emitFinal(0, 1, "dropped");
        QVERIFY(rig.startViva());
        rig.screen->emitScreen("d");
        QCOMPARE(rig.controller->session()->slides.first().file, "slides/001.jpg");
        QCOMPARE(rig.controller->session()->transcript.size(), 0);
    }

    // On a real full disk (a small file system of its own, in a child process) a screenshot
    // is listed only when every byte of it was written: none cut short, none empty.
    void slidesOnAFullDiskAreListedOnlyWhole()
    {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", mountPoint.path());
        const SmallDisk::Run child
            = SmallDisk::run(mountPoint.path(), 512, QStringLiteral(SLIDE_CHILD), {}, env);
        if (!child.unavailable.isEmpty())
            QSKIP(qPrintable(child.unavailable));
        QVERIFY2(child.exitCode == 0, child.err.constData());
        const QStringList lines = QString::fromUtf8(child.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.last(), QString("done"));
        const QString whole = QString::number(48 * 1024);
        // The first two found no room (or too little); the third has its own number.
        QCOMPARE(lines.filter(QRegularExpression("^listed ")),
            QStringList { "listed slides/003.jpg " + whole });
        QCOMPARE(
            lines.filter(QRegularExpression("^file ")), QStringList { "file 003.jpg " + whole });
    }

    void deferredSaveHasAFixedWindow()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        QSignalSpy saves(rig.store.get(), &SessionStore::sessionsChanged);
        // Three changes at once: one save, one window later.
        rig.transcriber->emitFinal(1, 2, "one");
        rig.screen->emitScreen("x");
        rig.transcriber->emitFinal(2, 3, "two");
        QCOMPARE(saves.size(), 0);
        QVERIFY(Rig::until([&] { return saves.size() == 1; }));
        QTest::qWait(300);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(rig.stored()->transcript.size(), 2);
        QCOMPARE(rig.stored()->slides.size(), 1);

        // Changes arriving faster than the window still get saved: it is not a debounce.
        QTimer drip;
        drip.setInterval(30);
        int dripped = 0;
        connect(&drip, &QTimer::timeout, this,
            [&] { rig.transcriber->emitFinal(10 + dripped, 11 + dripped, "more"), ++dripped; });
        drip.start();
        QVERIFY(Rig::until([&] { return saves.size() >= 2; }, 2000));
        drip.stop();
        QVERIFY(dripped >= 2);
    }

    // ---- questions ----

    void endPresentationOpensTheQuestioning()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        rig.transcriber->emitFinal(1, 2, "um my project");
        rig.transcriber->onFlush = { { 3, 4, "flushed words" } };
        rig.advance(20s);
        QVERIFY(Rig::until([&] { return rig.controller->elapsed() == 20.0; }));
        rig.log->clear();
        rig.pendingEnd = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::examinerThinking));
        QCOMPARE(rig.controller->statusLine(), "The examiner is reviewing your presentation…");
        QCOMPARE(rig.log->calls, QStringList({ "transcriber.flush", "panel.hide", "app.front" }));
        const VivaSession session = *rig.controller->session();
        QCOMPARE(toString(session.phase), "questioning");
        QCOMPARE(session.presentationEndedAt, std::optional<double>(20));
        QVERIFY(session.delivery);
        QCOMPARE(session.delivery->presentationWords, 5); // the flushed segment counts
        QCOMPARE(session.delivery->fillerCount, 1);
        QCOMPARE(toString(rig.stored()->phase), "questioning");
        // The opening record goes out; no conversation file yet.
        const QJsonArray sent = rig.exam->turns.first()->conversation;
        QCOMPARE(sent.size(), 1);
        QCOMPARE(role(sent.first()), "user");
        QCOMPARE(firstText(sent.first()), "RECORD 2");
        QVERIFY(!QFile::exists(rig.folder() + "/conversation.json"));
    }

    void turnReplyShapes_data()
    {
        QTest::addColumn<QString>("reaction");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("endViva");
        QTest::addColumn<QString>("privateNote");
        QTest::addColumn<int>("maxQuestions");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("spoken");

        QTest::newRow("question") << "Good."
                                  << "Why?" << false << "" << 8 << true
                                  << QStringList { "Good. Why?" };
        QTest::newRow("question without reaction")
            << ""
            << "Why?" << false << "" << 8 << true << QStringList { "Why?" };
        QTest::newRow("line break is a question")
            << ""
            << "\n"
            << false << "" << 8 << true << QStringList { "\n" };
        QTest::newRow("spaces and tabs are no question")
            << "Fine."
            << " \t " << false << "" << 8 << false << QStringList { "Fine." };
        QTest::newRow("end of viva")
            << "Thank you."
            << "Ignored?" << true << "" << 8 << false << QStringList { "Thank you." };
        QTest::newRow("end without reaction") << ""
                                              << "" << true << "" << 8 << false << QStringList {};
        QTest::newRow("private note on closing")
            << "Bye."
            << "" << true << "weak on evidence" << 8 << false << QStringList { "Bye." };
        QTest::newRow("private note on question")
            << "Ok."
            << "Next?" << false << "clear" << 8 << true << QStringList { "Ok. Next?" };
    }
    void turnReplyShapes()
    {
        QFETCH(QString, reaction);
        QFETCH(QString, question);
        QFETCH(bool, endViva);
        QFETCH(QString, privateNote);
        QFETCH(int, maxQuestions);
        QFETCH(bool, opens);
        QFETCH(QStringList, spoken);
        Rig rig;
        rig.settings->setMaxQuestions(maxQuestions);
        QVERIFY(rig.startViva());
        rig.advance(30s);
        QVERIFY(Rig::until([&] { return rig.controller->elapsed() == 30.0; }));
        rig.pendingEnd = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        VivaExaminer::TurnReply reply = FakeExaminer::question(reaction, question);
        reply.end_viva = endViva;
        reply.private_note = privateNote;
        rig.exam->turns.first()->succeed(FakeExaminer::turn(reply));
        QVERIFY(Rig::until([&] {
            return rig.controller->stage().is(Kind::answering)
                || rig.controller->stage().is(Kind::marking);
        }));

        QCOMPARE(rig.speaker->spoken, spoken);
        const VivaSession session = *rig.controller->session();
        const QList<ExaminerNote> notes = session.notes;
        QCOMPARE(notes.size(), privateNote.isEmpty() ? 0 : 1);
        if (!privateNote.isEmpty()) {
            QCOMPARE(notes.first().text, "PRIVATE: " + privateNote);
            QCOMPARE(notes.first().time, 30.0);
        }
        // The reply goes into the conversation file as it came.
        const QJsonArray conversation = readConversation(rig.folder());
        QVERIFY(conversation.size() >= 2);
        QCOMPARE(role(conversation.at(1)), "assistant");
        QCOMPARE(conversation.at(1).toObject().value("content").toArray(),
            FakeExaminer::turn(reply).content);

        if (opens) {
            QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
            QCOMPARE(rig.controller->statusLine(),
                "Answer out loud, then press Finish answer (Ctrl+Enter).");
            QCOMPARE(session.turns.size(), 1);
            const QATurn turn = session.turns.first();
            QCOMPARE(turn.index, 0);
            QCOMPARE(turn.askedAt, 30.0);
            QCOMPARE(turn.question, question); // as sent, untrimmed
            QCOMPARE(turn.reaction, reaction);
            QCOMPARE(turn.kind, "probe");
            QCOMPARE(turn.criterion, "evidence");
            QVERIFY(turn.answer.isEmpty());
            QVERIFY(!turn.answeredAt);
            QCOMPARE(rig.controller->currentTurn(), std::optional<QATurn>(turn));
            QCOMPARE(rig.stored()->turns.size(), 1);
            QCOMPARE(conversation.size(), 2);
            QCOMPARE(rig.exam->grades.size(), 0);
        } else {
            QCOMPARE(rig.controller->stage(), VivaStage(Kind::marking));
            QCOMPARE(session.turns.size(), 0);
            if (reaction.isEmpty()) {
                QVERIFY(!rig.controller->currentTurn());
            } else {
                const QATurn closing = *rig.controller->currentTurn();
                QCOMPARE(closing.kind, "closing");
                QCOMPARE(closing.reaction, reaction);
                QVERIFY(closing.question.isEmpty());
                QCOMPARE(closing.index, 0);
            }
            // The examiner's own closing ends the conversation: no fixed reply is added.
            QCOMPARE(conversation.size(), 2);
            QCOMPARE(rig.exam->grades.size(), 1);
        }
    }

    void questionLimitEndsTheViva()
    {
        Rig rig;
        rig.settings->setMaxQuestions(1);
        QVERIFY(rig.reachQuestion());
        rig.transcriber->emitFinal(40, 41, "an answer");
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        QCOMPARE(rig.exam->answers.last().remaining, 0);
        rig.exam->turns.last()->succeed(
            FakeExaminer::turn(FakeExaminer::question("Good.", "One more?")));
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::marking));
        QCOMPARE(rig.controller->session()->turns.size(), 1);
        QCOMPARE(rig.controller->currentTurn()->kind, "closing");
        QCOMPARE(rig.speaker->spoken.last(), "Good.");
    }

    void nothingIsSpokenWhenQuestionsAreSilent()
    {
        Rig rig;
        rig.settings->setSpeakQuestions(false);
        QVERIFY(rig.reachQuestion("Why?"));
        QVERIFY(rig.speaker->spoken.isEmpty());
        rig.controller->repeatQuestion();
        QCOMPARE(rig.speaker->spoken, QStringList({ "Why?" }));
    }

    void failedTurnKeepsCaptureRunning()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        rig.pendingEnd = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        rig.log->clear();
        rig.exam->turns.first()->fail("Claude API error 500: boom");
        QVERIFY(Rig::finish(rig.pendingEnd));
        QCOMPARE(rig.controller->stage(),
            VivaStage::error("Examiner error: Claude API error 500: boom. Your viva is saved: "
                             "open it in the sidebar and press Retry marking to have the "
                             "presentation marked."));
        QCOMPARE(rig.controller->session()->errorMessage,
            std::optional<QString>("Claude API error 500: boom"));
        QCOMPARE(rig.stored()->errorMessage, rig.controller->session()->errorMessage);
        QCOMPARE(toString(rig.stored()->phase), "questioning");
        QVERIFY(!QFile::exists(rig.folder() + "/conversation.json"));
        QVERIFY(rig.log->calls.isEmpty()); // nothing stopped
        // Recognition still feeds the session.
        rig.transcriber->emitFinal(50, 51, "still talking");
        QCOMPARE(rig.controller->session()->transcript.last().phase, "qa");
        QVERIFY(!rig.controller->session()->transcript.last().turn);
    }

    // Once a question was asked, the way on is Resume questions, which the session's page offers.
    void failedLaterTurnPointsToResume()
    {
        Rig rig;
        QVERIFY(rig.reachQuestion("Why?"));
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        rig.exam->turns.last()->fail("Claude API error 529: overloaded");
        QVERIFY(Rig::finish(finish));
        QCOMPARE(rig.controller->stage(),
            VivaStage::error("Examiner error: Claude API error 529: overloaded. Your viva is "
                             "saved: open it in the sidebar and press Resume questions to go on."));
        QCOMPARE(toString(rig.stored()->phase), "questioning");
        QCOMPARE(rig.stored()->turns.size(), 1);
    }

    // A question the speech output cannot play is said on the question's screen until the next
    // question or a repeat; an interjection's failure while presenting is not.
    void speechFailureIsPublished()
    {
        Rig rig;
        QSignalSpy changes(rig.controller.get(), &VivaController::speechFailureChanged);
        QVERIFY(rig.startViva());
        rig.speaker->fail("Audio streaming error.");
        QVERIFY(rig.controller->speechFailure().isEmpty());
        rig.pendingEnd = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        rig.exam->turns.last()->succeed(FakeExaminer::turn(FakeExaminer::question("", "Why?")));
        QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::answering); }));
        QCOMPARE(rig.speaker->spoken.last(), "Why?");
        rig.speaker->fail("Audio streaming error.");
        QCOMPARE(rig.controller->speechFailure(), "Audio streaming error.");
        QCOMPARE(changes.size(), 1);
        rig.controller->repeatQuestion();
        QVERIFY(rig.controller->speechFailure().isEmpty());
        rig.speaker->fail("");
        QCOMPARE(rig.controller->speechFailure(), "no sound output");
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        rig.exam->turns.last()->succeed(FakeExaminer::turn(FakeExaminer::question("", "How?")));
        QVERIFY(Rig::until([&] { return rig.controller->currentTurn()->question == "How?"; }));
        QVERIFY(rig.controller->speechFailure().isEmpty());
    }

    // ---- answers ----

    void answerComposition_data()
    {
        QTest::addColumn<QStringList>("finals");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("answer");
        QTest::newRow("nothing") << QStringList {} << ""
                                 << "";
        QTest::newRow("unfinished only") << QStringList {} << " \tstill going\t "
                                         << "still going";
        QTest::newRow("finals and unfinished")
            << QStringList { "first part", "second" } << "  tail "
            << "first part second tail";
        QTest::newRow("finals only") << QStringList { "a", "b" } << " \t"
                                     << "a b";
        QTest::newRow("line break kept") << QStringList { "a" } << "\nb"
                                         << "a \nb";
    }
    void answerComposition()
    {
        QFETCH(QStringList, finals);
        QFETCH(QString, pending);
        QFETCH(QString, answer);
        Rig rig;
        QVERIFY(rig.reachQuestion());
        const double askedAt = rig.controller->currentTurn()->askedAt;
        for (const QString &text : finals)
            rig.transcriber->emitFinal(1, 2, text);
        rig.transcriber->pendingText = pending;
        rig.advance(12s);
        QVERIFY(Rig::until([&] { return rig.controller->elapsed() == askedAt + 12; }));
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::examinerThinking));
        QCOMPARE(rig.controller->statusLine(), "The examiner is considering your answer…");
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));

        const QATurn turn = rig.controller->session()->turns.first();
        QCOMPARE(turn.answer, answer);
        QCOMPARE(turn.answeredAt, std::optional<double>(askedAt + 12));
        QCOMPARE(turn.answerSeconds, std::optional<double>(12));
        QCOMPARE(rig.controller->currentTurn(), std::optional<QATurn>(turn));
        QCOMPARE(rig.stored()->turns.first().answer, answer);
        QCOMPARE(rig.controller->answerText(0), finals.join(' '));
        const QJsonArray conversation = readConversation(rig.folder());
        QCOMPARE(conversation.size(), 3);
        QCOMPARE(firstText(conversation.last()),
            QString("ANSWER 0: %1 | remaining 7 | slides 0").arg(answer));
        QCOMPARE(rig.exam->turns.last()->conversation, conversation);
        QVERIFY(rig.log->calls.contains("speaker.stop"));
    }

    void answerCarriesOnlyScreensSinceItsQuestion()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        rig.screen->emitScreen("presented");
        rig.pendingEnd = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        rig.screen->emitScreen("while thinking");
        rig.exam->turns.first()->succeed(FakeExaminer::turn(FakeExaminer::question("", "Q?")));
        QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::answering); }));
        rig.screen->emitScreen("shown in answer 1");
        rig.screen->emitScreen("shown in answer 2");
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        const QList<SlideCapture> sent = rig.exam->answers.last().newSlides;
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.first().file, "slides/003.jpg");
    }

    void silenceFinishesTheAnswer_data()
    {
        QTest::addColumn<double>("setting");
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<int>("sinceAskedMs");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("fires");
        QTest::newRow("all conditions") << 5.0 << false << 5001 << 6001 << "" << 8 << true;
        QTest::newRow("setting off") << 0.0 << false << 60000 << 60000 << "" << 20 << false;
        QTest::newRow("examiner speaking") << 5.0 << true << 5001 << 6001 << "" << 8 << false;
        QTest::newRow("silence just at the setting")
            << 5.0 << false << 5000 << 6001 << "" << 8 << false;
        QTest::newRow("question six seconds old")
            << 5.0 << false << 5001 << 6000 << "" << 8 << false;
        QTest::newRow("unfinished text, even blank")
            << 5.0 << false << 5001 << 6001 << " " << 8 << false;
        QTest::newRow("seven words") << 5.0 << false << 5001 << 6001 << "" << 7 << false;
    }
    void silenceFinishesTheAnswer()
    {
        QFETCH(double, setting);
        QFETCH(bool, speaking);
        QFETCH(int, silenceMs);
        QFETCH(int, sinceAskedMs);
        QFETCH(QString, pending);
        QFETCH(int, words);
        QFETCH(bool, fires);
        Rig rig;
        rig.settings->setAutoSubmitSilence(setting);
        QVERIFY(rig.reachQuestion());
        QStringList answer;
        for (int i = 0; i < words; ++i)
            answer.append("w");
        // Split at single spaces; doubled spaces make no extra words.
        rig.transcriber->emitFinal(1, 2, answer.join("  "));
        rig.speaker->speaking = speaking;
        rig.transcriber->pendingText = pending;
        const MonotonicTime asked = *rig.clockNow;
        rig.advance(std::chrono::milliseconds(sinceAskedMs));
        rig.transcriber->speechAt = *rig.clockNow - std::chrono::milliseconds(silenceMs);
        QVERIFY(rig.transcriber->speechAt > asked - 1h);
        if (fires) {
            QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
            QCOMPARE(rig.controller->stage(), VivaStage(Kind::examinerThinking));
        } else {
            // Give the ticker several rounds.
            QTest::qWait(60);
            QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
            QCOMPARE(rig.exam->turns.size(), 1);
        }
    }

    // ---- ending ----

    void endingShapesTheConversation_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before any turn") << "presenting";
        QTest::newRow("answer cut short") << "answering";
        QTest::newRow("examiner thinking") << "thinking";
    }
    void endingShapesTheConversation()
    {
        QFETCH(QString, when);
        Rig rig;
        QJsonArray expectedStart;
        if (when == "presenting") {
            QVERIFY(rig.startViva());
            rig.transcriber->emitFinal(1, 2, "spoken");
            rig.advance(10s);
            QVERIFY(Rig::until([&] { return rig.controller->elapsed() == 10.0; }));
        } else {
            QVERIFY(rig.reachQuestion());
            rig.transcriber->emitFinal(5, 6, "partial answer");
            rig.transcriber->pendingText = "not included";
            if (when == "thinking") {
                rig.transcriber->pendingText.clear();
                QCoro::Task<> finish = rig.controller->finishAnswer();
                QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
            }
        }
        rig.log->clear();
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        QVERIFY(!end.isReady());

        const QJsonArray conversation = readConversation(rig.folder());
        QCOMPARE(rig.exam->grades.first()->conversation, conversation);
        // Ends with the fixed examiner reply, byte for byte.
        QCOMPARE(role(conversation.last()), "assistant");
        QCOMPARE(conversation.last().toObject().value("content").toArray().size(), 1);
        QCOMPARE(firstText(conversation.last()), closingText);
        QCOMPARE(closingText.size(), 138);
        QCOMPARE(ConversationFile::closingReplyText(), closingText);

        const VivaSession session = *rig.controller->session();
        QCOMPARE(toString(session.phase), "grading");
        QCOMPARE(toString(rig.stored()->phase), "grading");
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::marking));
        QCOMPARE(rig.controller->statusLine(),
            "The examiner is marking your viva against the rubric… (this can take a minute or "
            "two)");
        QVERIFY(session.endedAt);
        QVERIFY(session.delivery);
        QVERIFY(session.presentationEndedAt);
        // Capture stopped in order, after the panel was put away.
        const QStringList stops = rig.log->calls.mid(rig.log->calls.indexOf("panel.hide"));
        QCOMPARE(stops,
            QStringList({ "panel.hide", "speaker.stop", "transcriber.stop", "camera.stopRecording",
                "screen.stop" }));

        if (when == "presenting") {
            QCOMPARE(conversation.size(), 2);
            QCOMPARE(firstText(conversation.first()), "RECORD 1");
            QCOMPARE(*session.presentationEndedAt, 10.0);
        } else if (when == "answering") {
            QCOMPARE(conversation.size(), 4);
            QCOMPARE(firstText(conversation.at(2)),
                "STUDENT'S ANSWER to question 1: partial answer\n(The student ended the viva "
                "here.)");
            QCOMPARE(session.turns.first().answer, "partial answer");
            QVERIFY(session.turns.first().answeredAt);
            QVERIFY(rig.controller->currentTurn()->answer.isEmpty());
            QCOMPARE(rig.log->calls.first(), "transcriber.flush");
        } else {
            QCOMPARE(conversation.size(), 4);
            QCOMPARE(firstText(conversation.at(2)).left(9), "ANSWER 0:");
        }
    }

    void endingWithAnEmptyAnswer()
    {
        Rig rig;
        QVERIFY(rig.reachQuestion());
        const double askedAt = rig.controller->currentTurn()->askedAt;
        rig.advance(4s);
        QVERIFY(Rig::until([&] { return rig.controller->elapsed() == askedAt + 4; }));
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        const QJsonArray conversation = readConversation(rig.folder());
        QCOMPARE(firstText(conversation.at(2)),
            "STUDENT'S ANSWER to question 1: \n(The student ended the viva here.)");
        QCOMPARE(rig.controller->session()->turns.first().answerSeconds, std::optional<double>(4));
    }

    void endVivaNeedsSessionAndExaminer()
    {
        Rig rig;
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(end.isReady());
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        QVERIFY(rig.log->calls.isEmpty());
    }

    // ---- marking ----

    void markingOutcomes_data()
    {
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("compareFails");
        QTest::newRow("first marked session") << false << false;
        QTest::newRow("compared with previous") << true << false;
        QTest::newRow("comparison fails") << true << true;
    }
    void markingOutcomes()
    {
        QFETCH(bool, previous);
        QFETCH(bool, compareFails);
        Rig rig;
        VivaSession earlier;
        if (previous) {
            earlier.title = "Earlier";
            earlier.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
            earlier.phase = VivaPhase::finished;
            earlier.scorecard = scorecard(55);
            rig.store->save(earlier);
        }
        QStringList statusTexts;
        connect(rig.controller.get(), &VivaController::statusLineChanged, this,
            [&] { statusTexts.append(rig.controller->statusLine()); });
        QVERIFY(rig.startViva());
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        rig.exam->grades.first()->succeed(scorecard(68));
        if (previous) {
            QVERIFY(Rig::until([&] { return rig.exam->comparisons.size() == 1; }));
            QCOMPARE(rig.controller->statusLine(), "Comparing with your previous session…");
            QCOMPARE(rig.exam->comparisons.first()->previous.id, earlier.id);
            QCOMPARE(rig.stored()->scorecard, std::optional<Scorecard>(scorecard(68)));
            ProgressComparison comparison;
            comparison.trend_summary = "Better.";
            comparison.comparedWithSessionID = earlier.id;
            if (compareFails)
                rig.exam->comparisons.first()->fail("offline");
            else
                rig.exam->comparisons.first()->succeed(comparison);
        }
        QVERIFY(Rig::finish(end));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::done));
        QCOMPARE(rig.controller->statusLine(), "Marked.");
        QCOMPARE(statusTexts.contains("Comparing with your previous session…"), previous);
        const VivaSession stored = *rig.stored();
        QCOMPARE(toString(stored.phase), "finished");
        QCOMPARE(stored.scorecard, std::optional<Scorecard>(scorecard(68)));
        QVERIFY(!stored.errorMessage);
        QCOMPARE(stored.comparison.has_value(), previous && !compareFails);
        VivaSession inMemory = *rig.controller->session();
        inMemory.createdAt = stored.createdAt; // the file keeps whole seconds
        QCOMPARE(inMemory, stored);
    }

    void markingFailure()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        rig.exam->grades.first()->fail("The examiner's reply was cut off (max_tokens). Try again.");
        QVERIFY(Rig::finish(end));
        QCOMPARE(rig.controller->stage(),
            VivaStage::error("Marking failed: The examiner's reply was cut off (max_tokens). Try "
                             "again.. Open the session and press Retry marking."));
        QCOMPARE(rig.controller->statusLine(),
            "The examiner is marking your viva against the rubric… (this can take a minute or "
            "two)");
        const VivaSession stored = *rig.stored();
        QCOMPARE(toString(stored.phase), "failed");
        QCOMPARE(stored.errorMessage,
            std::optional<QString>("The examiner's reply was cut off (max_tokens). Try again."));
        QVERIFY(!stored.scorecard);
    }

    void regradeReadsTheConversationFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("sentMessages");
        QTest::addColumn<QString>("firstSent");
        const QByteArray closed = QJsonDocument(
            QJsonArray { ConversationFile::message("user", { ConversationFile::textBlock("R") }),
                ConversationFile::closingReply() })
                                      .toJson(QJsonDocument::Compact);
        const QByteArray open = QJsonDocument(
            QJsonArray { ConversationFile::message("user", { ConversationFile::textBlock("R") }) })
                                    .toJson(QJsonDocument::Compact);
        QTest::newRow("missing") << QByteArray() << 2 << "RECORD 1";
        QTest::newRow("malformed") << QByteArray("[{\"role\":") << 2 << "RECORD 1";
        QTest::newRow("empty array") << QByteArray("[]") << 2 << "RECORD 1";
        QTest::newRow("not objects") << QByteArray("[1,2]") << 2 << "RECORD 1";
        QTest::newRow("ends with the student") << open << 2 << "R";
        QTest::newRow("already closed") << closed << 2 << "R";
    }
    void regradeReadsTheConversationFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, sentMessages);
        QFETCH(QString, firstSent);
        Rig rig;
        VivaSession stored;
        stored.title = "Stored";
        stored.phase = VivaPhase::failed;
        stored.errorMessage = "Marking failed before.";
        TranscriptSegment segment;
        segment.phase = "presentation";
        segment.text = "hello";
        stored.transcript = { segment };
        rig.store->save(stored);
        const QString dir = rig.store->folder(stored.id);
        if (!file.isEmpty()) {
            QFile out(dir + "/conversation.json");
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        QCoro::Task<> regrade = rig.controller->regrade(stored);
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::marking));
        const QJsonArray sent = rig.exam->grades.first()->conversation;
        QCOMPARE(sent.size(), sentMessages);
        QCOMPARE(firstText(sent.first()), firstSent);
        QCOMPARE(firstText(sent.last()), closingText);
        // The file is not rewritten.
        QCOMPARE(readFile(dir + "/conversation.json"), file);
        // Marked against the built-in rubric: the session kept none.
        QCOMPARE(rig.exam->setups.last().rubric, Rubric::builtin());
        QVERIFY(rig.log->calls.isEmpty()); // no capture
        rig.exam->grades.first()->succeed(scorecard(61));
        QVERIFY(Rig::finish(regrade));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::done));
        const VivaSession marked = SessionFile::decode(readFile(dir + "/session.json"));
        QCOMPARE(toString(marked.phase), "finished");
        QVERIFY(!marked.errorMessage);
    }

    void materialsAreReadOffTheMainThread_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("start") << "start";
        QTest::newRow("resume") << "resume";
        QTest::newRow("regrade") << "regrade";
    }

    // A material that is a named pipe gives its text only once the test writes it: were it read
    // on the main thread, the test could never get to write.
    void materialsAreReadOffTheMainThread()
    {
        QFETCH(QString, operation);
        Rig rig;
        const QByteArray pipe = QFile::encodeName(rig.kb->folder() + "/slow.md");
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        rig.kb->reload();
        VivaSession session = interruptedViva();
        session.turns.append(turnAt(1, 140, std::nullopt, "Q1"));
        storeViva(rig, session,
            QJsonArray { studentMessage("RECORD"), examinerMessage("Q0"),
                studentMessage("ANSWER 0"), examinerMessage("Q1") });

        QCoro::Task<> task = operation == "start" ? rig.controller->start("Practice")
            : operation == "resume"               ? rig.controller->resume(session)
                                                  : rig.controller->regrade(session);
        int fd = -1;
        QVERIFY(Rig::until([&] {
            if (fd < 0) // opens once a reader has the pipe open
                fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        }));
        QVERIFY(rig.exam->setups.isEmpty());
        QCOMPARE(::write(fd, "Slow notes", 10), 10);
        ::close(fd);
        QVERIFY(Rig::until([&] { return !rig.exam->setups.isEmpty(); }));
        QVERIFY2(rig.exam->setups.first().materials.contains(
                     "<document name=\"slow.md\">\nSlow notes\n</document>"),
            qPrintable(rig.exam->setups.first().materials));
        if (operation == "regrade") {
            QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
            rig.exam->grades.first()->succeed(scorecard(61));
        }
        QVERIFY(Rig::finish(task));
    }

    void regradeUsesTheSessionsRubricAndNeedsABackend()
    {
        Rig rig;
        VivaSession stored;
        Rubric own = Rubric::builtin();
        own.module = "Own module";
        stored.rubric = own;
        rig.makeReady(false);
        QCoro::Task<> refused = rig.controller->regrade(stored);
        QVERIFY(refused.isReady());
        QCOMPARE(rig.controller->stage(),
            VivaStage::error("The examiner backend is not set up — check Settings (Ctrl+,)."));
        QVERIFY(!rig.controller->session());
        rig.makeReady(true);
        QCoro::Task<> regrade = rig.controller->regrade(stored);
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        QCOMPARE(rig.exam->setups.last().rubric, own);
        QCOMPARE(rig.controller->session()->id, stored.id);
        rig.exam->grades.first()->fail("nope");
        QVERIFY(Rig::finish(regrade));
    }

    // ---- live notes ----

    void notesNeedMoreThan39Pieces_data()
    {
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<bool>("sent");
        QTest::newRow("39 pieces on one line") << QStringList { words(38) } << false;
        QTest::newRow("40 pieces on one line") << QStringList { words(39) } << true;
        QStringList oneWordLines;
        for (int i = 0; i < 20; ++i)
            oneWordLines.append("word");
        QTest::newRow("twenty one-word lines make 21 pieces") << oneWordLines << false;
        QTest::newRow("a line break joins two pieces: 39")
            << QStringList { words(19), words(19) } << false;
        QTest::newRow("a line break joins two pieces: 40")
            << QStringList { words(19), words(20) } << true;
        QTest::newRow("runs of spaces are one separator")
            << QStringList { words(38, "   ") } << false;
    }
    void notesNeedMoreThan39Pieces()
    {
        QFETCH(QStringList, segments);
        QFETCH(bool, sent);
        Rig rig(quickNotes);
        QVERIFY(rig.startViva());
        QStringList lines;
        for (int i = 0; i < segments.size(); ++i) {
            rig.transcriber->emitFinal(i + 1, i + 2, segments.at(i));
            lines.append(
                QStringLiteral("[00:%1] ").arg(i + 1, 2, 10, QLatin1Char('0')) + segments.at(i));
        }
        if (sent) {
            QVERIFY(Rig::until([&] { return rig.exam->notes.size() == 1; }));
            QCOMPARE(rig.exam->notes.first()->newTranscript, lines.join('\n'));
            return;
        }
        QTest::qWait(120); // several cycles
        QVERIFY(rig.exam->notes.isEmpty());
        // The cursor has stayed: the same speech goes with the next.
        rig.transcriber->emitFinal(40, 41, words(40));
        lines.append("[00:40] " + words(40));
        QVERIFY(Rig::until([&] { return rig.exam->notes.size() == 1; }));
        QCOMPARE(rig.exam->notes.first()->newTranscript, lines.join('\n'));
    }

    void notesReplyReplacesTheNotepad()
    {
        Rig rig(quickNotes);
        QVERIFY(rig.startViva());
        rig.screen->emitScreen("first");
        rig.screen->emitScreen("second");
        rig.advance(30s);
        QVERIFY(rig.tickTo(30));
        rig.transcriber->emitFinal(-0.4, 1, words(20));
        rig.transcriber->emitFinal(3725.4, 3726, words(20));
        QVERIFY(Rig::until([&] { return rig.exam->notes.size() == 1; }));
        const std::shared_ptr<NotesRequest> first = rig.exam->notes.first();
        QCOMPARE(first->previousNotes, QString());
        QCOMPARE(first->newTranscript, "[00:00] " + words(20) + "\n[62:05] " + words(20));
        QCOMPARE(first->elapsed, 30.0);
        QCOMPARE(first->latestSlide, std::optional<QString>(rig.folder() + "/slides/002.jpg"));
        QVERIFY(!first->allowInterjection); // interjections are off by default

        // Speech that arrives while the request is under way goes with the next one.
        rig.transcriber->emitFinal(50, 60, words(45));
        rig.advance(10s);
        QVERIFY(rig.tickTo(40));
        first->answer("- Clear aims", "Not asked for?");
        QVERIFY(Rig::until([&] { return rig.exam->notes.size() == 2; }));
        QCOMPARE(rig.controller->examinerNotes(), "- Clear aims");
        const VivaSession session = *rig.controller->session();
        QCOMPARE(noteTexts(session), QStringList { "- Clear aims" });
        QCOMPARE(session.notes.first().time, 40.0);
        QVERIFY(!rig.controller->interjection());
        QVERIFY(rig.speaker->spoken.isEmpty());
        const std::shared_ptr<NotesRequest> second = rig.exam->notes.last();
        QCOMPARE(second->previousNotes, "- Clear aims");
        QCOMPARE(second->newTranscript, "[00:50] " + words(45));
        // Written by the deferred save.
        QVERIFY(Rig::until([&] { return rig.stored() && rig.stored()->notes.size() == 1; }));
    }

    void failedNotesKeepTheCursor()
    {
        Rig rig(quickNotes);
        QVERIFY(rig.startViva());
        rig.transcriber->emitFinal(1, 2, words(40));
        QVERIFY(Rig::until([&] { return rig.exam->notes.size() == 1; }));
        rig.exam->notes.first()->fail("The examiner's reply was cut off (max_tokens). Try again.");
        QVERIFY(Rig::until([&] { return !rig.controller->statusLine().startsWith("Recording"); }));
        QCOMPARE(rig.controller->statusLine(),
            "Examiner notes: The examiner's reply was cut off (max_tokens). Try again.");
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::presenting));
        QVERIFY(rig.controller->examinerNotes().isEmpty());
        QVERIFY(rig.controller->session()->notes.isEmpty());
        rig.transcriber->emitFinal(3, 4, "then this");
        QVERIFY(Rig::until([&] { return rig.exam->notes.size() == 2; }));
        QCOMPARE(
            rig.exam->notes.last()->newTranscript, "[00:01] " + words(40) + "\n[00:03] then this");
    }

    void interjectionAllowance_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("speak");
        QTest::addColumn<double>("previousAt"); // negative: none before
        QTest::addColumn<double>("requestAt");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("first of a viva, at once") << true << true << -1.0 << 1.0 << true;
        QTest::newRow("setting off") << false << true << -1.0 << 500.0 << false;
        QTest::newRow("240 s after the last") << true << true << 100.0 << 340.0 << false;
        QTest::newRow("240.5 s after the last") << true << true << 100.0 << 340.5 << true;
        QTest::newRow("allowed, not spoken") << true << false << -1.0 << 1.0 << true;
    }
    void interjectionAllowance()
    {
        QFETCH(bool, setting);
        QFETCH(bool, speak);
        QFETCH(double, previousAt);
        QFETCH(double, requestAt);
        QFETCH(bool, allowed);
        Rig rig(quickNotes);
        rig.settings->setAllowInterjections(setting);
        rig.settings->setSpeakQuestions(speak);
        QVERIFY(rig.startViva());
        QStringList expectedNotes;
        if (previousAt >= 0) {
            const std::shared_ptr<NotesRequest> earlier = notesRequestAt(rig, previousAt);
            QVERIFY(earlier);
            QVERIFY(earlier->allowInterjection);
            earlier->answer("notes 1", "Earlier?");
            QVERIFY(Rig::until([&] { return rig.controller->interjection().has_value(); }));
            expectedNotes << "notes 1"
                          << "INTERJECTION: Earlier?";
        }
        const std::shared_ptr<NotesRequest> request = notesRequestAt(rig, requestAt);
        QVERIFY(request);
        QCOMPARE(request->allowInterjection, allowed);
        request->answer("notes 2", "  Why this sample size?\n");
        QVERIFY(Rig::until([&] { return rig.controller->examinerNotes() == "notes 2"; }));
        expectedNotes << "notes 2";
        if (allowed)
            expectedNotes << "INTERJECTION: Why this sample size?";
        const VivaSession session = *rig.controller->session();
        QCOMPARE(noteTexts(session), expectedNotes);
        QCOMPARE(session.notes.last().time, requestAt);
        if (allowed) {
            QCOMPARE(
                rig.controller->interjection(), std::optional<QString>("Why this sample size?"));
            QCOMPARE(rig.speaker->spoken.contains("Why this sample size?"), speak);
        } else {
            QVERIFY(
                rig.controller->interjection() != std::optional<QString>("Why this sample size?"));
            QVERIFY(!rig.speaker->spoken.contains("Why this sample size?"));
        }
    }

    void blankInterjectionIsNone()
    {
        Rig rig(quickNotes);
        rig.settings->setAllowInterjections(true);
        QVERIFY(rig.startViva());
        std::shared_ptr<NotesRequest> request = notesRequestAt(rig, 10);
        QVERIFY(request && request->allowInterjection);
        request->answer("notes", " \n\t \n ");
        QVERIFY(Rig::until([&] { return rig.controller->examinerNotes() == "notes"; }));
        QVERIFY(!rig.controller->interjection());
        QCOMPARE(noteTexts(*rig.controller->session()), QStringList { "notes" });
        QVERIFY(rig.speaker->spoken.isEmpty());
        // No interjection was shown, so the next one is still allowed at once.
        request = notesRequestAt(rig, 20);
        QVERIFY(request && request->allowInterjection);
    }

    void interjectionsAreClearedEachByItsOwnTimer()
    {
        Rig rig(quickNotes);
        rig.settings->setAllowInterjections(true);
        QVERIFY(rig.startViva());
        QElapsedTimer shown;

        std::shared_ptr<NotesRequest> request = notesRequestAt(rig, 100);
        QVERIFY(request);
        request->answer("n1", "First?");
        QVERIFY(Rig::until([&] { return rig.controller->interjection() == "First?"; }));
        shown.start();
        QVERIFY(Rig::until([&] { return !rig.controller->interjection(); }));
        QVERIFY2(shown.elapsed() >= 270, qPrintable(QString::number(shown.elapsed())));

        // 300 s later the second; the third comes while the second's timer still runs, and
        // that timer leaves the third alone.
        request = notesRequestAt(rig, 400);
        QVERIFY(request && request->allowInterjection);
        request->answer("n2", "Second?");
        QVERIFY(Rig::until([&] { return rig.controller->interjection() == "Second?"; }));
        QTest::qWait(200);
        request = notesRequestAt(rig, 700);
        QVERIFY(request && request->allowInterjection);
        request->answer("n3", "Third?");
        QVERIFY(Rig::until([&] { return rig.controller->interjection() == "Third?"; }));
        shown.start();
        QVERIFY(Rig::until([&] { return !rig.controller->interjection(); }));
        QVERIFY2(shown.elapsed() >= 270, qPrintable(QString::number(shown.elapsed())));
        QCOMPARE(rig.speaker->spoken, QStringList({ "First?", "Second?", "Third?" }));
        QCOMPARE(noteTexts(*rig.controller->session()),
            QStringList({ "n1", "INTERJECTION: First?", "n2", "INTERJECTION: Second?", "n3",
                "INTERJECTION: Third?" }));
    }

    void lateNotesReplyIsDropped_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("duringFlush");
        QTest::newRow("reply on the question screen") << false << false;
        QTest::newRow("failure on the question screen") << true << false;
        QTest::newRow("reply while the presentation ends") << false << true;
        QTest::newRow("failure while the presentation ends") << true << true;
    }
    void lateNotesReplyIsDropped()
    {
        QFETCH(bool, fails);
        QFETCH(bool, duringFlush);
        Rig rig(quickNotes);
        rig.settings->setAllowInterjections(true);
        QVERIFY(rig.startViva());
        const std::shared_ptr<NotesRequest> request = notesRequestAt(rig, 30);
        QVERIFY(request);
        rig.transcriber->flushGate.close();
        rig.pendingEnd = rig.controller->endPresentation();
        if (!duringFlush) {
            rig.transcriber->flushGate.open();
            QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        }
        const VivaStage stage = rig.controller->stage();
        const QString status = rig.controller->statusLine();
        if (fails)
            request->fail("overloaded");
        else
            request->answer("late notes", "Late?");
        QTest::qWait(30);
        QCOMPARE(rig.controller->stage(), stage);
        QCOMPARE(rig.controller->statusLine(), status);
        QVERIFY(rig.controller->examinerNotes().isEmpty());
        QVERIFY(rig.controller->session()->notes.isEmpty());
        QVERIFY(!rig.controller->interjection());
        QVERIFY(rig.speaker->spoken.isEmpty());
        rig.transcriber->flushGate.open();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        QCOMPARE(rig.exam->notes.size(), 1);
    }

    void notesReplyForAnEarlierVivaIsDropped()
    {
        Rig rig(quickNotes);
        rig.settings->setAllowInterjections(true);
        QVERIFY(rig.startViva("First"));
        const std::shared_ptr<NotesRequest> old = notesRequestAt(rig, 30);
        QVERIFY(old);
        QCoro::Task<> abandon = rig.controller->abandon();
        QVERIFY(Rig::finish(abandon));
        QVERIFY(rig.startViva("Second"));
        old->answer("notes of the first", "Old?");
        QTest::qWait(30);
        QCOMPARE(rig.controller->session()->title, "Second");
        QVERIFY(rig.controller->examinerNotes().isEmpty());
        QVERIFY(rig.controller->session()->notes.isEmpty());
        QVERIFY(!rig.controller->interjection());
        QVERIFY(rig.speaker->spoken.isEmpty());
        // The second viva's own loop works from its own start.
        const std::shared_ptr<NotesRequest> mine = notesRequestAt(rig, 10);
        QVERIFY(mine);
        QCOMPARE(mine->previousNotes, QString());
        QVERIFY(mine->allowInterjection);
        mine->answer("notes of the second");
        QVERIFY(
            Rig::until([&] { return rig.controller->examinerNotes() == "notes of the second"; }));
    }

    void cancelledLoopStartsNoUpdate()
    {
        Rig rig(quickNotes);
        QVERIFY(rig.startViva());
        rig.transcriber->flushGate.close();
        // The speech and the end of the presentation come before the loop wakes.
        rig.transcriber->emitFinal(1, 2, words(60));
        rig.pendingEnd = rig.controller->endPresentation();
        QTest::qWait(120); // the stage stays presenting while the flush waits
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::presenting));
        QVERIFY(rig.exam->notes.isEmpty());
        rig.transcriber->flushGate.open();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        QTest::qWait(60);
        QVERIFY(rig.exam->notes.isEmpty());
    }

    // ---- resuming ----

    void resumeRefused_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("backend not ready")
            << "backend"
            << "The examiner backend is not set up — check Settings (Ctrl+,)." << QStringList();
        QTest::newRow("recognition refused") << "access"
                                             << "Speech recognition access is required."
                                             << QStringList { "transcriber.requestAccess" };
        QTest::newRow("recognition failing")
            << "start"
            << "Speech recognition could not start: No speech model."
            << QStringList { "transcriber.requestAccess", "transcriber.start en-GB" };
    }
    void resumeRefused()
    {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(QStringList, calls);
        Rig rig;
        VivaSession session = interruptedViva();
        session.turns.append(turnAt(1, 140, std::nullopt));
        const QJsonArray conversation { studentMessage("RECORD"), examinerMessage("Q0"),
            studentMessage("ANSWER 0"), examinerMessage("Q1") };
        storeViva(rig, session, conversation);
        const QString dir = rig.store->folder(session.id);
        const QByteArray storedBefore = readFile(dir + "/session.json");
        const QByteArray conversationBefore = readFile(dir + "/conversation.json");
        if (failing == "backend")
            rig.makeReady(false);
        if (failing == "access")
            rig.transcriber->access = false;
        if (failing == "start")
            rig.transcriber->startFailure = "No speech model.";

        QCoro::Task<> task = rig.controller->resume(session);
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->stage(), VivaStage::error(message));
        QCOMPARE(rig.log->calls, calls); // nothing stopped, no camera asked
        QCOMPARE(readFile(dir + "/session.json"), storedBefore);
        QCOMPARE(readFile(dir + "/conversation.json"), conversationBefore);
        QVERIFY(rig.exam->turns.isEmpty());
        if (failing != "start") {
            QVERIFY(rig.controller->statusLine().isEmpty());
            QVERIFY(!rig.controller->session());
            QVERIFY(rig.exam->setups.isEmpty());
            return;
        }
        // Set up as far as the recognition start, and left there: the clock does not run.
        QCOMPARE(rig.controller->statusLine(), "Resuming…");
        QCOMPARE(rig.controller->session()->id, session.id);
        QCOMPARE(toString(rig.controller->session()->phase), "questioning");
        QCOMPARE(rig.controller->elapsed(), 141.0);
        rig.advance(5s);
        QTest::qWait(30);
        QCOMPARE(rig.controller->elapsed(), 141.0);
        QVERIFY(!rig.controller->currentTurn());
    }

    void resumeReopensTheOpenTurn_data()
    {
        QTest::addColumn<bool>("speak");
        QTest::newRow("spoken") << true;
        QTest::newRow("silent") << false;
    }
    void resumeReopensTheOpenTurn()
    {
        QFETCH(bool, speak);
        Rig rig(quickNotes);
        rig.settings->setSpeakQuestions(speak);
        rig.settings->setSpeechLocale("en-US");
        VivaSession session = interruptedViva();
        Rubric own = Rubric::builtin();
        own.module = "Own module";
        session.rubric = own;
        session.turns.append(turnAt(1, 140, std::nullopt, "Why this design?"));
        session.transcript.append(segmentAt(142, "half an", "qa", 1));
        session.transcript.append(segmentAt(145, "answer", "qa", 1));
        const QJsonArray conversation { studentMessage("RECORD"), examinerMessage("Q0"),
            studentMessage("ANSWER 0"), examinerMessage("Why this design?") };
        storeViva(rig, session, conversation);

        QCoro::Task<> task = rig.controller->resume(session);
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QCOMPARE(rig.controller->statusLine(),
            "Resumed. Answer out loud, then press Finish answer (Ctrl+Enter).");
        QCOMPARE(rig.controller->elapsed(), 141.0);
        QCOMPARE(*rig.transcriber->lastSessionStart, *rig.clockNow - 141s);
        QCOMPARE(rig.transcriber->lastLocale, "en-US");
        QCOMPARE(rig.transcriber->lastMaterials, rig.kb->combinedText());
        QCOMPARE(rig.exam->setups.last().rubric, own);
        QCOMPARE(rig.controller->currentTurn()->index, 1);
        QCOMPARE(rig.controller->currentTurn()->askedAt, 141.0);
        QCOMPARE(rig.speaker->spoken, speak ? QStringList { "Why this design?" } : QStringList());
        // Recognition only: no camera, screen, panel or notes.
        QStringList calls { "transcriber.requestAccess", "transcriber.start en-US" };
        if (speak)
            calls << "speaker.speak";
        QCOMPARE(rig.log->calls, calls);

        // The partial answer is gone, and the reopened question is saved at once.
        const VivaSession stored = *rig.stored();
        QCOMPARE(toString(stored.phase), "questioning");
        QCOMPARE(stored.transcript.size(), 3);
        QCOMPARE(stored.turns.size(), 2);
        QCOMPARE(stored.turns.last().askedAt, 141.0);
        QVERIFY(!stored.turns.last().answeredAt);
        QCOMPARE(stored.turns.first(), session.turns.first());

        rig.advance(4s);
        QVERIFY(rig.tickTo(145));
        QTest::qWait(60);
        QVERIFY(rig.exam->notes.isEmpty());
        QVERIFY(rig.log->matching("panel").isEmpty());

        // The student answers afresh; screenshots from before the resume are not sent again.
        rig.speaker->finish();
        rig.transcriber->emitFinal(146, 150, "a fresh answer");
        QCOMPARE(rig.controller->session()->transcript.last().turn, std::optional<qint64>(1));
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        const QJsonArray sent = rig.exam->turns.first()->conversation;
        QCOMPARE(sent.size(), 5);
        for (qsizetype i = 0; i < conversation.size(); ++i)
            QCOMPARE(sent.at(i), conversation.at(i));
        QCOMPARE(firstText(sent.last()), "ANSWER 1: a fresh answer | remaining 6 | slides 0");
        rig.exam->turns.first()->fail("later");
        QVERIFY(Rig::finish(finish));
    }

    void resumeWithEveryTurnAnswered_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("marks");
        QTest::addColumn<QString>("firstSent");
        QTest::newRow("ends with the student: next question") << "student" << false << "RECORD";
        QTest::newRow("ends with the examiner: marked") << "examiner" << true << "RECORD";
        QTest::newRow("no conversation file: from the record") << "missing" << false << "RECORD 2";
        QTest::newRow("malformed file: from the record") << "malformed" << false << "RECORD 2";
    }
    void resumeWithEveryTurnAnswered()
    {
        QFETCH(QString, file);
        QFETCH(bool, marks);
        QFETCH(QString, firstSent);
        Rig rig;
        const VivaSession session = interruptedViva();
        QJsonArray conversation { studentMessage("RECORD"), examinerMessage("Q0"),
            studentMessage("ANSWER 0") };
        if (file == "examiner")
            conversation.append(examinerMessage("Unrecorded question"));
        storeViva(rig, session,
            file == "missing" || file == "malformed" ? std::nullopt
                                                     : std::optional<QJsonArray>(conversation));
        const QString dir = rig.store->folder(session.id);
        if (file == "malformed") {
            QFile out(dir + "/conversation.json");
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("[{\"role\":");
        }

        QCoro::Task<> task = rig.controller->resume(session);
        if (marks) {
            QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
            QCOMPARE(rig.controller->stage(), VivaStage(Kind::marking));
            // Already closed by the examiner: no closing reply is added.
            QCOMPARE(rig.exam->grades.first()->conversation, conversation);
            QCOMPARE(toString(rig.controller->session()->phase), "grading");
            QCOMPARE(rig.controller->session()->endedAt, std::optional<double>(131));
            QVERIFY(rig.exam->turns.isEmpty());
            rig.exam->grades.first()->succeed(scorecard(64));
            QVERIFY(Rig::finish(task));
            QCOMPARE(rig.controller->stage(), VivaStage(Kind::done));
            QCOMPARE(toString(rig.stored()->phase), "finished");
            QVERIFY(rig.log->calls.contains("transcriber.stop"));
            return;
        }
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::examinerThinking));
        QCOMPARE(rig.controller->elapsed(), 131.0);
        QVERIFY(!rig.controller->currentTurn());
        const QJsonArray sent = rig.exam->turns.first()->conversation;
        QCOMPARE(firstText(sent.first()), firstSent);
        QCOMPARE(sent.size(), firstSent == "RECORD" ? 3 : 1);
        rig.exam->turns.first()->succeed(
            FakeExaminer::turn(FakeExaminer::question("Good.", "And the evaluation?")));
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QCOMPARE(rig.controller->currentTurn()->index, 1);
        QCOMPARE(rig.controller->currentTurn()->askedAt, 131.0);
        QCOMPARE(rig.stored()->turns.size(), 2);
        QCOMPARE(readConversation(dir).size(), sent.size() + 1);
    }

    void resumeClock_data()
    {
        QTest::addColumn<QList<double>>("asked");
        QTest::addColumn<QList<double>>("answered"); // negative: not answered
        QTest::addColumn<double>("presentationEnd"); // negative: absent
        QTest::addColumn<double>("expected");
        QTest::newRow("no turns, no presentation end")
            << QList<double>() << QList<double>() << -1.0 << 1.0;
        QTest::newRow("no turns, presentation ended")
            << QList<double>() << QList<double>() << 95.0 << 96.0;
        QTest::newRow("all answered")
            << QList<double> { 100, 140 } << QList<double> { 130, 170 } << 90.0 << 171.0;
        QTest::newRow("open last turn")
            << QList<double> { 100, 140 } << QList<double> { 130, -1 } << 90.0 << 141.0;
        QTest::newRow("an answer ending after a later question")
            << QList<double> { 100, 150 } << QList<double> { 180, -1 } << 90.0 << 181.0;
    }
    void resumeClock()
    {
        QFETCH(QList<double>, asked);
        QFETCH(QList<double>, answered);
        QFETCH(double, presentationEnd);
        QFETCH(double, expected);
        Rig rig;
        VivaSession session;
        session.phase = VivaPhase::questioning;
        if (presentationEnd >= 0)
            session.presentationEndedAt = presentationEnd;
        for (qsizetype i = 0; i < asked.size(); ++i) {
            session.turns.append(turnAt(i, asked.at(i),
                answered.at(i) >= 0 ? std::optional<double>(answered.at(i)) : std::nullopt));
        }
        storeViva(rig, session, std::nullopt);
        QCoro::Task<> task = rig.controller->resume(session);
        QVERIFY(Rig::until([&] {
            return rig.controller->stage().is(Kind::answering) || rig.exam->turns.size() == 1;
        }));
        QCOMPARE(rig.controller->elapsed(), expected);
        QCOMPARE(*rig.transcriber->lastSessionStart,
            *rig.clockNow - std::chrono::milliseconds(qint64(expected * 1000)));
        rig.advance(2s);
        QVERIFY(rig.tickTo(expected + 2));
        if (!rig.exam->turns.isEmpty()) {
            rig.exam->turns.first()->fail("done here");
            QVERIFY(Rig::finish(task));
        }
    }

    void resumeReopensTheLaterOfTwoUnanswered()
    {
        Rig rig;
        VivaSession session = interruptedViva();
        session.turns = { turnAt(0, 100, std::nullopt), turnAt(1, 140, std::nullopt, "Later?") };
        session.transcript.append(segmentAt(142, "partial one", "qa", 1));
        storeViva(rig, session, std::nullopt);
        QCoro::Task<> task = rig.controller->resume(session);
        QVERIFY(Rig::finish(task));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QCOMPARE(rig.controller->currentTurn()->question, "Later?");
        QCOMPARE(rig.controller->elapsed(), 141.0);
        const VivaSession resumed = *rig.controller->session();
        QCOMPARE(resumed.turns.first(), session.turns.first()); // stays unanswered
        QStringList texts;
        for (const TranscriptSegment &segment : resumed.transcript)
            texts.append(segment.text);
        QCOMPARE(texts, QStringList({ words(50), "that is all", "answer 0" }));
        QCOMPARE(rig.speaker->spoken, QStringList { "Later?" });
    }

    // The phrase the flush finalises as the student finishes belongs to the answer.
    void lastPhraseOfAFinishedAnswerIsKept()
    {
        Rig rig;
        QVERIFY(rig.reachQuestion());
        rig.transcriber->emitFinal(1, 2, "we measured");
        rig.transcriber->pendingText = "the latency";
        rig.transcriber->onFlush = { { 2, 3, "the latency" } };
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        QCOMPARE(rig.controller->session()->turns.first().answer, "we measured the latency");
        QCOMPARE(rig.controller->session()->transcript.last().turn, std::optional<qint64>(0));
        QCOMPARE(rig.stored()->turns.first().answer, "we measured the latency");
    }

    // ---- quitting in the middle of a viva ----

    void interruptKeepsTheOpenAnswer_data()
    {
        QTest::addColumn<QStringList>("finals");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("flushFinalises");
        QTest::addColumn<QString>("answer");
        QTest::newRow("nothing said") << QStringList {} << "" << false << "";
        QTest::newRow("unfinished phrase only")
            << QStringList {} << " still going " << false << "still going";
        QTest::newRow("finals and an unfinished phrase") << QStringList { "we measured",
            "the latency" } << "with twelve" << false << "we measured the latency with twelve";
        QTest::newRow("the flush finalises the phrase")
            << QStringList { "we measured" } << "the latency" << true << "we measured the latency";
    }
    void interruptKeepsTheOpenAnswer()
    {
        QFETCH(QStringList, finals);
        QFETCH(QString, pending);
        QFETCH(bool, flushFinalises);
        QFETCH(QString, answer);
        Rig rig;
        QVERIFY(rig.reachQuestion());
        const QATurn asked = *rig.controller->currentTurn();
        for (const QString &text : finals)
            rig.transcriber->emitFinal(asked.askedAt + 1, asked.askedAt + 2, text);
        rig.transcriber->pendingText = pending;
        if (flushFinalises)
            rig.transcriber->onFlush = { { asked.askedAt + 2, asked.askedAt + 3, pending } };
        rig.log->clear();
        rig.camera->stopGate.close();

        QCoro::Task<> interrupt = rig.controller->interrupt();
        QVERIFY(Rig::until([&] { return rig.camera->stopGate.waiting() == 1; }));
        // Saved before the movies are finished.
        const VivaSession whileStopping = *rig.stored();
        QCOMPARE(whileStopping.turns.size(), 1);
        QCOMPARE(whileStopping.turns.first().answer, answer);
        QVERIFY(!whileStopping.turns.first().answeredAt);
        QCOMPARE(toString(whileStopping.phase), "questioning");
        rig.camera->stopGate.open();
        QVERIFY(Rig::finish(interrupt));

        QCOMPARE(rig.log->calls,
            QStringList({ "panel.hide", "transcriber.flush", "speaker.stop", "transcriber.stop",
                "camera.stopRecording", "screen.stop" }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        QCOMPARE(rig.controller->currentTurn()->answer, answer);
        QCOMPARE(rig.stored()->turns, rig.controller->session()->turns);
        QCOMPARE(rig.stored()->transcript, rig.controller->session()->transcript);
        // Nothing reaches the examiner: the question stays open for a resumed viva.
        QCOMPARE(rig.exam->turns.size(), 1);
        QCOMPARE(readConversation(rig.folder()).size(), 2);
    }

    void interruptAtEachStage_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("turns");
        QTest::newRow("presenting") << "presenting"
                                    << "presenting" << 0;
        QTest::newRow("reviewing the presentation") << "reviewing"
                                                    << "questioning" << 0;
        QTest::newRow("considering an answer") << "considering"
                                               << "questioning" << 1;
        QTest::newRow("marking") << "marking"
                                 << "grading" << 1;
    }
    void interruptAtEachStage()
    {
        QFETCH(QString, stage);
        QFETCH(QString, phase);
        QFETCH(int, turns);
        Rig rig;
        QVERIFY(rig.startViva());
        rig.transcriber->emitFinal(1, 2, "my project");
        if (stage != "presenting") {
            rig.pendingEnd = rig.controller->endPresentation();
            QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        }
        if (stage == "considering" || stage == "marking") {
            rig.exam->turns.last()->succeed(FakeExaminer::turn(FakeExaminer::question("", "Q?")));
            QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::answering); }));
            rig.transcriber->emitFinal(3, 4, "an answer");
        }
        if (stage == "considering") {
            rig.pendingEnd = rig.controller->finishAnswer();
            QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        }
        if (stage == "marking") {
            rig.pendingEnd = rig.controller->endViva();
            QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        }
        // Said while the presentation ends, the last phrase is still recognised.
        rig.transcriber->onFlush = { { 5, 6, "last words" } };
        QCoro::Task<> interrupt = rig.controller->interrupt();
        QVERIFY(Rig::finish(interrupt));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        QVERIFY(!rig.camera->recording && !rig.screen->recording && !rig.transcriber->running);

        // A reply that arrives afterwards changes nothing.
        if (stage == "marking")
            rig.exam->grades.last()->succeed(scorecard(70));
        else if (stage != "presenting")
            rig.exam->turns.last()->succeed(FakeExaminer::turn(FakeExaminer::question("", "Q2?")));
        QTest::qWait(30);
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        const VivaSession stored = *rig.stored();
        QCOMPARE(toString(stored.phase), phase);
        QCOMPARE(stored.turns.size(), turns);
        QVERIFY(!stored.scorecard);
        QCOMPARE(stored.transcript.first().text, "my project");
        if (stage != "marking") // marking began after capture had stopped
            QCOMPARE(stored.transcript.last().text, "last words");
        if (turns)
            QCOMPARE(stored.turns.first().answer, "an answer");
    }

    // A desktop session that ends allows no waiting: the answer is stored at once, and the
    // viva goes on should the session not end after all.
    void keepOpenAnswerStoresAtOnce()
    {
        Rig rig;
        QVERIFY(rig.reachQuestion());
        rig.transcriber->emitFinal(1, 2, "first part");
        rig.transcriber->pendingText = "still talking";
        rig.controller->keepOpenAnswer();
        QCOMPARE(rig.stored()->turns.first().answer, "first part still talking");
        QVERIFY(!rig.stored()->turns.first().answeredAt);
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QVERIFY(rig.transcriber->running && rig.camera->recording);

        rig.transcriber->emitFinal(2, 3, "still talking");
        rig.transcriber->emitFinal(3, 4, "and done");
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        QCOMPARE(
            rig.controller->session()->turns.first().answer, "first part still talking and done");

        // Nothing is open while the examiner considers it.
        const VivaSession before = *rig.stored();
        rig.controller->keepOpenAnswer();
        QCOMPARE(*rig.stored(), before);
    }

    void resumeGoesOnFromTheKeptAnswer_data()
    {
        QTest::addColumn<QStringList>("finals");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("keptSegments");
        QTest::newRow("final speech only") << QStringList { "we measured", "the latency" } << ""
                                           << "we measured the latency" << 2;
        QTest::newRow("with an unfinished phrase") << QStringList { "we measured" } << "the latency"
                                                   << "we measured the latency" << 1;
        QTest::newRow("an unfinished phrase only") << QStringList {} << "we measured"
                                                   << "we measured" << 1;
    }
    void resumeGoesOnFromTheKeptAnswer()
    {
        QFETCH(QStringList, finals);
        QFETCH(QString, pending);
        QFETCH(QString, kept);
        QFETCH(int, keptSegments);
        Rig rig;
        rig.settings->setSpeakQuestions(false);
        QVERIFY(rig.reachQuestion());
        const double askedAt = rig.controller->currentTurn()->askedAt;
        double t = askedAt;
        for (const QString &text : finals) {
            rig.transcriber->emitFinal(t + 1, t + 4, text);
            t += 4;
        }
        rig.transcriber->pendingText = pending;
        QCoro::Task<> interrupt = rig.controller->interrupt();
        QVERIFY(Rig::finish(interrupt));
        rig.transcriber->pendingText.clear();

        // The next run of the program.
        QCoro::Task<> resume = rig.controller->resume(*rig.stored());
        QVERIFY(Rig::finish(resume));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QCOMPARE(rig.controller->currentTurn()->answer, kept);
        QCOMPARE(rig.controller->answerText(0), kept);
        qsizetype answerSegments = 0;
        for (const TranscriptSegment &segment : rig.controller->session()->transcript)
            answerSegments += segment.turn == 0;
        QCOMPARE(answerSegments, qsizetype(keptSegments));
        // The clock goes on after the kept speech.
        QCOMPARE(rig.controller->elapsed(), std::max(askedAt, t) + 1);

        rig.transcriber->emitFinal(t + 2, t + 3, "with twelve users");
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        QCOMPARE(rig.controller->session()->turns.first().answer, kept + " with twelve users");
        QCOMPARE(firstText(rig.exam->turns.last()->conversation.last()),
            QString("ANSWER 0: %1 with twelve users | remaining 7 | slides 0").arg(kept));
    }

    // Ending a resumed viva at once still closes the kept answer.
    void endingAResumedKeptAnswer()
    {
        Rig rig;
        QVERIFY(rig.reachQuestion());
        rig.transcriber->emitFinal(1, 2, "half an answer");
        QCoro::Task<> interrupt = rig.controller->interrupt();
        QVERIFY(Rig::finish(interrupt));
        QCoro::Task<> resume = rig.controller->resume(*rig.stored());
        QVERIFY(Rig::finish(resume));
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        const QATurn turn = rig.controller->session()->turns.first();
        QCOMPARE(turn.answer, "half an answer");
        QVERIFY(turn.answeredAt);
        QCOMPARE(firstText(readConversation(rig.folder()).at(2)),
            "STUDENT'S ANSWER to question 1: half an answer\n(The student ended the viva here.)");
    }

    // ---- abandoning, resetting, demonstration ----

    void abandonStoresTheSessionFailed()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        rig.advance(7s);
        QVERIFY(Rig::until([&] { return rig.controller->elapsed() == 7.0; }));
        rig.log->clear();
        QCoro::Task<> abandon = rig.controller->abandon();
        QVERIFY(Rig::finish(abandon));
        QCOMPARE(rig.log->calls,
            QStringList({ "panel.hide", "speaker.stop", "transcriber.stop", "camera.stopRecording",
                "screen.stop" }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        const VivaSession stored = *rig.stored();
        QCOMPARE(toString(stored.phase), "failed");
        QCOMPARE(stored.errorMessage, std::optional<QString>("Abandoned before marking."));
        QCOMPARE(stored.endedAt, std::optional<double>(7));
        QVERIFY(rig.controller->session());
        // The ticker has stopped.
        rig.advance(5s);
        QTest::qWait(30);
        QCOMPARE(rig.controller->elapsed(), 7.0);

        rig.controller->reset();
        QVERIFY(!rig.controller->session());
        QCOMPARE(rig.controller->elapsed(), 0.0);
        QVERIFY(rig.controller->statusLine().isEmpty());
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
    }

    void demoModeShowsTheNewestQuestion()
    {
        Rig rig;
        VivaSession older;
        older.createdAt = QDateTime::currentDateTimeUtc().addDays(-2);
        older.turns = { QATurn(), QATurn() };
        older.turns[1].question = "Older last";
        VivaSession newest;
        newest.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
        newest.turns = { QATurn() };
        newest.turns[0].question = "Newest";
        VivaSession withoutTurns;
        rig.store->save(older);
        rig.store->save(newest);
        rig.store->save(withoutTurns);

        rig.controller->loadDemoQA({ "kestova" });
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::idle));
        rig.controller->loadDemoQA({ "kestova", "--demo-qa" });
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QCOMPARE(rig.controller->session()->id, newest.id);
        QCOMPARE(rig.controller->currentTurn()->question, "Newest");
        // No examiner: finishing or ending does nothing.
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(finish.isReady() && end.isReady());
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QVERIFY(rig.log->calls.isEmpty());
        // Nor does Start in the answering stage.
        QCoro::Task<> start = rig.controller->start("x");
        QVERIFY(start.isReady());
        QVERIFY(rig.log->calls.isEmpty());
    }

    // ---- races ----

    void secondEndOfPresentationDoesNothing()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        rig.transcriber->flushGate.close();
        QCoro::Task<> first = rig.controller->endPresentation();
        QCoro::Task<> second = rig.controller->endPresentation();
        QVERIFY(second.isReady());
        rig.transcriber->flushGate.open();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        QTest::qWait(20);
        QCOMPARE(rig.exam->turns.size(), 1);
        QCOMPARE(rig.log->matching("transcriber.flush").size(), 1);
        QCOMPARE(rig.exam->presentationRecords, 1);
    }

    void secondEndOfVivaAndFinishDoNothing()
    {
        Rig rig;
        rig.settings->setAutoSubmitSilence(5);
        QVERIFY(rig.reachQuestion());
        rig.transcriber->emitFinal(1, 2, "one two three four five six seven eight nine");
        rig.transcriber->flushGate.close();
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(Rig::until([&] { return rig.transcriber->flushGate.waiting() == 1; }));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::answering));
        QCoro::Task<> again = rig.controller->endViva();
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(again.isReady() && finish.isReady());
        // Silence long enough for the automatic finish does not start one either.
        rig.advance(60s);
        rig.transcriber->speechAt = *rig.clockNow - 30s;
        QTest::qWait(40);
        QCOMPARE(rig.transcriber->flushGate.waiting(), 1);
        QCOMPARE(rig.exam->turns.size(), 1);
        rig.transcriber->flushGate.open();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        QTest::qWait(20);
        QCOMPARE(rig.exam->grades.size(), 1);
        QCOMPARE(rig.exam->turns.size(), 1);
        QCOMPARE(readConversation(rig.folder()).size(), 4);
    }

    // Screens disable their end and finish buttons from this flag.
    void endingIsPublishedWhileAnEndRuns()
    {
        Rig rig;
        QVERIFY(rig.startViva());
        QSignalSpy changes(rig.controller.get(), &VivaController::isEndingChanged);
        rig.transcriber->flushGate.close();
        QCoro::Task<> endPresentation = rig.controller->endPresentation();
        QVERIFY(rig.controller->isEnding());
        rig.transcriber->flushGate.open();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        QVERIFY(!rig.controller->isEnding());
        QCOMPARE(changes.size(), 2);

        rig.exam->turns.last()->succeed(
            FakeExaminer::turn(FakeExaminer::question("Thanks.", "Why?")));
        QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::answering); }));
        rig.transcriber->flushGate.close();
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(rig.controller->isEnding());
        // Abandoning moves on to another generation: nothing is ending any more.
        QCoro::Task<> abandon = rig.controller->abandon();
        QVERIFY(!rig.controller->isEnding());
        rig.transcriber->flushGate.open();
        QVERIFY(Rig::finish(abandon));
        QVERIFY(!rig.controller->isEnding());
    }

    void recognitionFailureIsShownWhileCaptureRuns()
    {
        Rig rig;
        const QString failure = "Transcription error: the microphone went away";
        rig.transcriber->emitFailure(failure);
        QCOMPARE(rig.controller->statusLine(), QString());
        QVERIFY(rig.startViva());
        rig.transcriber->emitFailure(failure);
        QCOMPARE(rig.controller->statusLine(), failure);
    }

    void lateTurnReplyIsDropped()
    {
        Rig rig;
        QVERIFY(rig.reachQuestion());
        rig.transcriber->emitFinal(1, 2, "answer");
        QCoro::Task<> finish = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        QCoro::Task<> end = rig.controller->endViva();
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        const QByteArray conversation = readFile(rig.folder() + "/conversation.json");
        // The examiner answers the turn after all: it reopens nothing and marks nothing twice.
        rig.exam->turns.last()->succeed(
            FakeExaminer::turn(FakeExaminer::question("Late.", "Another?")));
        QVERIFY(Rig::finish(finish));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::marking));
        QCOMPARE(rig.controller->session()->turns.size(), 1);
        QCOMPARE(readFile(rig.folder() + "/conversation.json"), conversation);
        QVERIFY(!rig.speaker->spoken.contains("Late. Another?"));
        rig.exam->grades.first()->succeed(scorecard(70));
        QVERIFY(Rig::finish(end));
        QCOMPARE(rig.exam->grades.size(), 1);
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::done));
    }

    void replyForAnEarlierVivaIsDropped()
    {
        Rig rig;
        QVERIFY(rig.startViva("First"));
        QCoro::Task<> end = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        QCoro::Task<> abandon = rig.controller->abandon();
        QVERIFY(Rig::finish(abandon));
        QVERIFY(rig.startViva("Second"));
        rig.exam->turns.first()->succeed(FakeExaminer::turn(FakeExaminer::question("", "Old?")));
        QVERIFY(Rig::finish(end));
        QCOMPARE(rig.controller->stage(), VivaStage(Kind::presenting));
        QCOMPARE(rig.controller->session()->title, "Second");
        QVERIFY(rig.controller->session()->turns.isEmpty());
        QVERIFY(!QFile::exists(rig.folder() + "/conversation.json"));
    }

    void leavingAFailedTurnStopsCaptureFirst_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("start") << "start";
        QTest::newRow("regrade") << "regrade";
        QTest::newRow("resume") << "resume";
    }
    void leavingAFailedTurnStopsCaptureFirst()
    {
        QFETCH(QString, next);
        Rig rig;
        QVERIFY(rig.startViva("Failed one"));
        rig.screen->emitScreen("first viva slide");
        rig.pendingEnd = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        rig.exam->turns.first()->fail("boom");
        QVERIFY(Rig::finish(rig.pendingEnd));
        QVERIFY(rig.controller->stage().is(Kind::error));
        const QString failedFolder = rig.folder();
        const QUuid failedId = rig.controller->session()->id;
        // Still captured for the failed viva, and saved before the next one takes over.
        rig.transcriber->emitFinal(9, 10, "after the failure");

        VivaSession other;
        other.title = "Other";
        other.phase = VivaPhase::questioning;
        rig.store->save(other);
        rig.log->clear();
        QCoro::Task<> task = next == "regrade" ? rig.controller->regrade(other)
            : next == "resume"                 ? rig.controller->resume(other)
                                               : rig.controller->start("Next");
        if (next == "regrade")
            QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        else if (next == "resume")
            QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        else
            QVERIFY(Rig::finish(task));
        QCOMPARE(rig.log->calls.mid(0, 5),
            QStringList({ "panel.hide", "speaker.stop", "transcriber.stop", "camera.stopRecording",
                "screen.stop" }));
        const VivaSession failed = SessionFile::decode(readFile(failedFolder + "/session.json"));
        QCOMPARE(failed.transcript.last().text, "after the failure");
        QCOMPARE(failed.slides.size(), 1);

        if (next == "resume") {
            // Recognition starts again for the resumed session only.
            QCOMPARE(rig.log->calls.mid(5),
                QStringList({ "transcriber.requestAccess", "transcriber.start en-GB" }));
            QCOMPARE(rig.controller->session()->id, other.id);
            rig.exam->turns.last()->fail("again");
            QVERIFY(Rig::finish(task));
            return;
        }
        // Capture that a recorder still reports goes nowhere near the other session.
        rig.transcriber->emitFinal(11, 12, "stray");
        rig.screen->emitScreen("stray");
        if (next == "regrade") {
            QCOMPARE(rig.controller->session()->id, other.id);
            QVERIFY(rig.controller->session()->transcript.isEmpty());
            QVERIFY(rig.controller->session()->slides.isEmpty());
            QVERIFY(!QFile::exists(rig.store->folder(other.id) + "/slides/001.jpg"));
            rig.exam->grades.first()->succeed(scorecard(50));
            QVERIFY(Rig::finish(task));
        } else {
            QVERIFY(rig.controller->stage().is(Kind::presenting));
            QVERIFY(rig.controller->session()->id != failedId);
            QCOMPARE(rig.controller->session()->slides.first().file, "slides/001.jpg");
            QCOMPARE(readFile(failedFolder + "/slides/001.jpg"), QByteArray("first viva slide"));
        }
    }

    // ---- a whole viva ----

    void wholeVivaEndsMarked()
    {
        Rig rig;
        rig.settings->setMaxQuestions(3);
        QVERIFY(rig.startViva("Full run"));
        rig.transcriber->emitFinal(1, 4, "Good morning, um, this is my project");
        rig.screen->emitScreen("title slide");
        rig.advance(90s);
        QVERIFY(Rig::until([&] { return rig.controller->elapsed() == 90.0; }));
        QCoro::Task<> ending = rig.controller->endPresentation();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 1; }));
        rig.exam->turns.last()->succeed(
            FakeExaminer::turn(FakeExaminer::question("Thank you.", "What did you build?")));
        QVERIFY(Rig::until([&] { return rig.controller->stage().is(Kind::answering); }));
        // The examiner's voice is kept out of recognition.
        QVERIFY(rig.transcriber->muted);
        rig.speaker->finish();
        QVERIFY(!rig.transcriber->muted);
        rig.transcriber->emitFinal(95, 99, "A rehearsal tool for vivas");
        rig.advance(15s);
        QVERIFY(Rig::until([&] { return rig.controller->elapsed() == 105.0; }));
        QCoro::Task<> answered = rig.controller->finishAnswer();
        QVERIFY(Rig::until([&] { return rig.exam->turns.size() == 2; }));
        VivaExaminer::TurnReply last = FakeExaminer::closing("Thank you, that is all.");
        last.private_note = "Clear answer.";
        rig.exam->turns.last()->succeed(FakeExaminer::turn(last));
        QVERIFY(Rig::until([&] { return rig.exam->grades.size() == 1; }));
        rig.exam->grades.last()->succeed(scorecard(72));
        QVERIFY(Rig::finish(answered));
        QVERIFY(Rig::finish(ending));

        QCOMPARE(rig.controller->stage(), VivaStage(Kind::done));
        const VivaSession stored = *rig.stored();
        QCOMPARE(stored.title, "Full run");
        QCOMPARE(toString(stored.phase), "finished");
        QCOMPARE(stored.scorecard->weightedMark, 72.0);
        QCOMPARE(stored.turns.size(), 1);
        QCOMPARE(stored.turns.first().answer, "A rehearsal tool for vivas");
        QCOMPARE(stored.turns.first().answerSeconds, std::optional<double>(15));
        QCOMPARE(stored.presentationEndedAt, std::optional<double>(90));
        QCOMPARE(stored.endedAt, std::optional<double>(105));
        QCOMPARE(stored.delivery->presentationWords, 7);
        QCOMPARE(stored.delivery->qaTurns, 1);
        QCOMPARE(stored.notes.size(), 1);
        QCOMPARE(stored.notes.first().text, "PRIVATE: Clear answer.");
        QCOMPARE(stored.slides.size(), 1);
        QCOMPARE(stored.transcript.size(), 2);
        QCOMPARE(stored.transcript.last().turn, std::optional<qint64>(0));
        const QJsonArray conversation = readConversation(rig.folder());
        QCOMPARE(conversation.size(), 4);
        QCOMPARE(role(conversation.last()), "assistant");
        QCOMPARE(rig.exam->grades.last()->conversation, conversation);
        QCOMPARE(rig.speaker->spoken,
            QStringList({ "Thank you. What did you build?", "Thank you, that is all." }));
        QCOMPARE(rig.transcriber->running, false);
        QVERIFY(!rig.camera->recording);
    }
};

QTEST_GUILESS_MAIN(TestVivaController)
#include "tst_vivacontroller.moc"
