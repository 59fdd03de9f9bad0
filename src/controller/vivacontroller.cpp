/*
 * Runs an oral examination from the permission checks through presentation, questions and marking,
 * as a chain of coroutines that move m_stage on. An operation that takes over draws a new number
 * from nextGeneration(); a coroutine that finds a newer number after a wait gives up. Speech and
 * screens arrive by callback and are added to m_session, the record that save() writes, while
 * m_conversation holds the exchange with the examiner. A wait can outlast the controller, so a
 * QPointer is tested before members are touched again. configure() has to come before start(),
 * regrade() or resume().
 */
#include "vivacontroller.h"

#include "appsettings.h"
#include "atomicfile.h"
#include "conversationfile.h"
#include "deliverymeasure.h"
#include "knowledgebase.h"
#include "recognitionvocabulary.h"
#include "rubriclibrary.h"
#include "sessionstore.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>

namespace {

const QString endingLine = QStringLiteral("Ending the viva: finishing the recordings…");

// The materials are read on a worker thread: a few dozen documents take seconds, and the window
// must go on drawing meanwhile. Only the file list is taken from the knowledge base.
QFuture<QString> readMaterials(const KnowledgeBase &kb)
{
    // The capture is evaluated on the calling thread and stores its own list, so the worker does
    // not read the knowledge base object while the main thread may be changing it.
    return QtConcurrent::run([files = kb.files()] { return KnowledgeBase::combinedText(files); });
}

const QString presentationPhase = QStringLiteral("presentation");
const QString qaPhase = QStringLiteral("qa");
// The roles are compared with what ConversationFile reads back, so a changed word would no longer
// match conversations stored earlier.
const QString userRole = QStringLiteral("user");
const QString assistantRole = QStringLiteral("assistant");

// A question is asked only this long after it opened before silence may finish the answer.
constexpr double minimumAnswerSeconds = 6;
// An answer needs this many words before silence may finish it.
constexpr qsizetype minimumAutoFinishWords = 8;
// The question limit assumed while there is no session.
constexpr qint64 defaultQuestionLimit = 8;
// New speech is sent for notes only when it splits into more pieces than this at spaces.
constexpr qsizetype notesPieceThreshold = 39;
// An interjection needs more session time than this since the last one.
constexpr double interjectionSpacing = 240;

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Trims spaces and tabs only: a line break is content.
QString trimSpacesAndTabs(const QString &text)
{
    // For text of blanks only, the first loop brings begin up to end, the second does not run and
    // the result is empty. A line break stops either loop, so a break at the end is kept together
    // with any blanks before it.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// The screen recorder names the screen in its own words ("Screen capture unavailable: ...",
// "Screen capture: ...", "Screen recording: ..."): the status says so once, in one form.
QString screenFailureStatus(const QString &reason)
{
    static const QRegularExpression named(
        QStringLiteral("^Screen (capture|recording)( unavailable)?: "));
    // "Screen capture unavailable: No display found" loses its prefix and its capital and becomes
    // "Screen recording unavailable: no display found". A reason that starts with two capitals,
    // such as "GPU lost", is taken for an abbreviation and keeps them.
    QString why = reason;
    why.remove(named);
    if (why.size() > 1 && why[0].isUpper() && why[1].isLower())
        why[0] = why[0].toLower();
    return QStringLiteral("Screen recording unavailable: ") + why;
}

// Waits for a check's answer at most `limit`; none when it had not come by then. The check goes
// on by itself and its late answer is dropped; an error it ends with is thrown here.
template <typename T>
QCoro::Task<std::optional<T>> answerWithin(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    struct Outcome
    {
        std::optional<T> answer;
        std::exception_ptr error;
    };
    // Shared by this function and the check: a late check still writes its answer after this
    // function has returned, and needs a place that still exists.
    const auto outcome = std::make_shared<Outcome>();
    QTimer over; // at the answer, or at the limit
    over.setSingleShot(true);
    // Everything is passed as a parameter, because the coroutine keeps its parameters for as long
    // as it runs. Captures would belong to the lambda object, which is gone once this function
    // returns.
    const auto check = [](QCoro::Task<T> task, std::shared_ptr<Outcome> outcome,
                           QPointer<QTimer> over) -> QCoro::Task<> {
        try {
            outcome->answer = co_await std::move(task);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // The waiter is woken through the event loop, not resumed from inside the check. After the
        // limit the timer no longer exists, the pointer is null and the answer goes nowhere.
        if (over)
            over->start(0);
    };
    check(std::move(task), outcome, &over);
    // The check runs at once up to its first real wait, so an answer or error may already be
    // there; then there is nothing to wait for.
    if (!outcome->answer && !outcome->error) {
        over.start(limit);
        // The same timer serves both ends: it fires after `limit`, or almost at once when the
        // check restarts it with 0.
        co_await qCoro(&over).waitForTimeout();
    }
    // With neither an error nor an answer the caller receives an empty optional, which is how a
    // check that ran out of time is told from one that said no.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return outcome->answer;
}

QString slideFileName(int number)
{
    char name[32];
    // Number 7 gives "slides/007.jpg". The width is a minimum, so 1000 gives "slides/1000.jpg",
    // which still fits the buffer.
    std::snprintf(name, sizeof name, "slides/%03d.jpg", number);
    return QString::fromLatin1(name);
}

// One "[mm:ss] text" line per segment; a line break joins the last word of a line and the
// next time stamp into one piece, which the threshold counts as such.
QString notesTranscript(const QList<TranscriptSegment> &segments)
{
    QStringList lines;
    for (const TranscriptSegment &segment : segments)
        lines.append(
            QLatin1Char('[') + formatClock(segment.start) + QStringLiteral("] ") + segment.text);
    return lines.join(QLatin1Char('\n'));
}

// The open question of a stored session is answered again. An answer kept as the program quit
// stays as the beginning of the new one (as one segment when the kept text holds words that
// were never finalised); without one, the partial speech goes.
void keepOnlyTheKeptAnswer(VivaSession &session, const QATurn &open)
{
    QList<TranscriptSegment> spoken;
    QStringList texts;
    for (const TranscriptSegment &segment : std::as_const(session.transcript)) {
        if (segment.turn == open.index) {
            spoken.append(segment);
            texts.append(segment.text);
        }
    }
    // The stored segments already spell the kept answer, so they stay as they are, with their
    // separate times.
    if (!open.answer.isEmpty() && texts.join(QLatin1Char(' ')) == open.answer)
        return;
    session.transcript.removeIf(
        [&](const TranscriptSegment &segment) { return segment.turn == open.index; });
    if (open.answer.isEmpty())
        return;
    TranscriptSegment kept;
    // The merged segment spans the speech it replaces. With no such speech it gets the moment of
    // the question as both start and end.
    kept.start = spoken.isEmpty() ? open.askedAt : spoken.first().start;
    kept.end = spoken.isEmpty() ? open.askedAt : spoken.last().end;
    kept.text = open.answer;
    kept.phase = qaPhase;
    kept.turn = open.index;
    // The segment goes in front of the first one that starts later, or at the end if there is
    // none. A kept start of 120 among 100, 120 and 150 lands just before 150.
    const auto later = std::find_if(session.transcript.begin(), session.transcript.end(),
        [&](const TranscriptSegment &segment) { return segment.start > kept.start; });
    session.transcript.insert(later, kept);
}

void replaceTurn(VivaSession &session, const QATurn &turn)
{
    // Turns are matched by id, not by index. A turn that is not in the session, such as the
    // examiner's closing words, changes nothing.
    for (QATurn &stored : session.turns) {
        if (stored.id == turn.id) {
            stored = turn;
            return;
        }
    }
}

} // namespace

VivaController::VivaController(
    Devices devices, ExaminerFactory makeExaminer, ControllerTiming timing, QObject *parent)
    : QObject(parent)
    , m_camera(std::move(devices.camera))
    , m_screen(std::move(devices.screen))
    , m_transcriber(std::move(devices.transcriber))
    , m_speaker(std::move(devices.speaker))
    , m_makeExaminer(std::move(makeExaminer))
    , m_timing(std::move(timing))
    , m_t0(m_timing.now())
{
    // The ticker repeats and drives the clock and the silence check; the save timer fires once for
    // each window that scheduleSave() opens.
    m_ticker.setInterval(m_timing.tickInterval);
    connect(&m_ticker, &QTimer::timeout, this, &VivaController::tick);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(m_timing.saveWindow);
    connect(&m_saveTimer, &QTimer::timeout, this, &VivaController::save);
}

VivaController::~VivaController()
{
    // The loop reads members after it wakes, so it is told to stop while they still exist.
    cancelNotesLoop();
    // Changes waiting for the deferred save are still written.
    flushPendingSave();
}

void VivaController::setPanelFactory(PanelFactory factory)
{
    m_panelFactory = std::move(factory);
}

void VivaController::setRubricLibrary(RubricLibrary *library)
{
    // Only the pointer is stored, so the library has to outlive its use here. While it is null,
    // start() takes the shared library.
    m_rubrics = library;
}

void VivaController::configure(SessionStore *store, AppSettings *settings, KnowledgeBase *kb)
{
    // The three objects are not owned and must outlive their use. start(), regrade() and resume()
    // return without doing anything while one of them is null.
    m_store = store;
    m_settings = settings;
    m_kb = kb;

    const QPointer<VivaController> self(this);
    // Recognition is muted while the examiner's voice plays, so that a question read aloud is not
    // written down as part of the answer.
    m_speaker->setOnSpeakingChanged([self](bool speaking) {
        if (self)
            self->m_transcriber->setMuted(speaking);
    });
    // A question that cannot be read aloud is said on its screen, or the student waits for a
    // voice that never comes.
    m_speaker->setOnFailure([self](const QString &reason) {
        if (self && self->m_stage.is(Stage::Kind::answering) && self->m_currentTurn)
            self->setSpeechFailure(reason.isEmpty() ? QStringLiteral("no sound output") : reason);
    });
    m_transcriber->setOnFinal([self](double start, double end, const QString &text) {
        if (self)
            self->addSegment(start, end, text);
    });
    m_screen->setOnNewScreen([self](const QByteArray &jpeg) {
        if (self)
            self->addScreen(jpeg);
    });
    // Recognition that dies mid-viva is said where the student looks, or they would go on
    // talking to a microphone nobody listens to.
    m_transcriber->setOnFailure([self](const QString &message) {
        if (self && self->m_captureRunning)
            self->setStatusLine(self->withScreenFailure(message));
    });
}

void VivaController::loadDemoQA(const QStringList &arguments)
{
    if (!arguments.contains(QLatin1String("--demo-qa")) || !m_store)
        return;
    for (const VivaSession &stored : m_store->sessions()) {
        if (stored.turns.isEmpty())
            continue;
        // Only the state to be shown is set. Neither capture nor the ticker is started, so the
        // clock does not advance and silence cannot finish the answer.
        setSession(stored);
        setCurrentTurn(stored.turns.last());
        setStage(Stage::Kind::answering);
        return;
    }
}

// ---- published state ----

quint64 VivaController::nextGeneration()
{
    // Raising the number is what cancels: coroutines that hold the old one stop at their next
    // check. What ending() says can change with it, so publishing follows here as it does in
    // setEndingGeneration().
    ++m_generation;
    publishEnding();
    return m_generation;
}

void VivaController::setEndingGeneration(std::optional<quint64> generation)
{
    m_endingGeneration = generation;
    publishEnding();
}

void VivaController::publishEnding()
{
    // The last value told to listeners is remembered, because ending() is worked out from other
    // state and has no setter of its own that could compare old and new.
    if (m_publishedEnding == ending())
        return;
    m_publishedEnding = ending();
    Q_EMIT isEndingChanged();
}

void VivaController::setStage(const Stage &stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

QString VivaController::withScreenFailure(const QString &text) const
{
    if (m_screenFailure.isEmpty() || !m_stage.is(Stage::Kind::presenting))
        return text;
    // Short, so that both fit the status line; the whole reason was said first.
    return text + QStringLiteral(" · Screen recording unavailable");
}

void VivaController::setStatusLine(const QString &text)
{
    if (m_statusLine == text)
        return;
    m_statusLine = text;
    Q_EMIT statusLineChanged();
}

void VivaController::setElapsed(double seconds)
{
    if (m_elapsed == seconds)
        return;
    m_elapsed = seconds;
    Q_EMIT elapsedChanged();
}

void VivaController::setInterjection(const std::optional<QString> &text)
{
    if (m_interjection == text)
        return;
    m_interjection = text;
    Q_EMIT interjectionChanged();
}

void VivaController::setExaminerNotes(const QString &notes)
{
    if (m_examinerNotes == notes)
        return;
    m_examinerNotes = notes;
    Q_EMIT examinerNotesChanged();
}

void VivaController::setCurrentTurn(const std::optional<QATurn> &turn)
{
    // A failure to read out one question says nothing about the next.
    if (!turn || !m_currentTurn || turn->id != m_currentTurn->id)
        setSpeechFailure({});
    // There is no test for an equal turn: the same question comes back with a new answer or new
    // times, and listeners have to hear of that too.
    m_currentTurn = turn;
    Q_EMIT currentTurnChanged();
}

void VivaController::setSpeechFailure(const QString &reason)
{
    if (m_speechFailure == reason)
        return;
    m_speechFailure = reason;
    Q_EMIT speechFailureChanged();
}

void VivaController::speak(const QString &text)
{
    // Cleared before the call, not after it, so that a failure reported from inside speak() stays
    // on screen.
    setSpeechFailure({});
    m_speaker->speak(text);
}

void VivaController::setSession(const std::optional<VivaSession> &session)
{
    m_session = session;
    Q_EMIT sessionChanged();
}

void VivaController::changeSession(const std::function<void(VivaSession &)> &change)
{
    // Edits made through here reach listeners by one signal, sent after the change is complete.
    // Writing to disk is left to the caller, by save() or scheduleSave(). Without a session the
    // function is not run.
    if (!m_session)
        return;
    change(*m_session);
    Q_EMIT sessionChanged();
}

std::optional<QString> VivaController::folder() const
{
    if (!m_session || !m_store)
        return std::nullopt;
    return m_store->folder(m_session->id);
}

// ---- starting, abandoning, resetting ----

std::shared_ptr<VivaExaminer> VivaController::makeExaminer(
    const Rubric &rubric, const QString &materials)
{
    // m_settings is used without a test, because start(), regrade() and resume() have checked it
    // before they call this.
    ExaminerSetup setup;
    setup.client = m_settings->makeClient();
    setup.rubric = rubric;
    setup.materials = materials;
    setup.studentContext = m_settings->studentContext();
    setup.panelStyle = m_settings->panelStyle();
    setup.efforts
        = { m_settings->liveEffort(), m_settings->questionEffort(), m_settings->gradingEffort() };
    // Ownership is shared so that a request under way can hold the examiner it began with while
    // m_examiner is replaced.
    return std::shared_ptr<VivaExaminer>(m_makeExaminer(setup));
}

QCoro::Task<> VivaController::start(QString title)
{
    // A start is accepted only from a stage of rest. During a viva a second press does nothing and
    // leaves the generation alone, so the running operation is not cancelled.
    if (!m_stage.is(Stage::Kind::idle) && !m_stage.is(Stage::Kind::done)
        && !m_stage.is(Stage::Kind::error))
        co_return;
    if (!m_store || !m_settings || !m_kb)
        co_return;
    if (!m_settings->isReady()) {
        setStage(Stage::error(m_settings->backend() == QLatin1String("claudeCode")
                ? QStringLiteral("Claude Code CLI not found — check Settings (Ctrl+,).")
                : QStringLiteral("Add your Anthropic API key in Settings (Ctrl+,) first.")));
        co_return;
    }
    const quint64 generation = nextGeneration();
    m_screenFailure.clear();
    setStage(Stage::Kind::starting);
    setStatusLine(QStringLiteral("Checking permissions…"));

    const QPointer<VivaController> self(this);
    // The test reads a member, so `self` has to be checked before it each time; the order around
    // the || matters.
    const auto superseded = [&] { return generation != m_generation; };

    co_await stopLeftoverCapture();
    if (!self || superseded())
        co_return;

    // A device check that never answers (a wedged sound or video server) must not hold the start.
    const std::optional<CameraControl::Access> checked
        = co_await answerWithin(m_camera->requestAccess(), m_timing.accessLimit);
    if (!self || superseded())
        co_return;
    // The two checks run one after the other, each with the full limit, so an unresponsive system
    // can hold the start for about twice accessLimit.
    const std::optional<bool> speechChecked
        = co_await answerWithin(m_transcriber->requestAccess(), m_timing.accessLimit);
    if (!self || superseded())
        co_return;
    if (!checked || !speechChecked) {
        char seconds[32];
        // The limit is shown in whole seconds: 15000 ms prints as "15".
        std::snprintf(seconds, sizeof seconds, "%.0f",
            std::chrono::duration<double>(m_timing.accessLimit).count());
        // If neither check answered, the message names the camera and microphone, since `checked`
        // decides alone.
        setStage(Stage::error(checked
                ? QStringLiteral("Speech recognition did not answer within %1 s. Start again.")
                      .arg(QString::fromLatin1(seconds))
                : QStringLiteral("The camera and microphone did not answer within %1 s. Close "
                                 "other programs that use them, then start again.")
                      .arg(QString::fromLatin1(seconds))));
        co_return;
    }
    const CameraControl::Access access = *checked;
    const bool speechAccess = *speechChecked;
    // Only the microphone and speech recognition are required. A missing camera is no error: the
    // recording step further down is skipped and the viva goes on without it.
    if (!access.mic) {
        setStage(Stage::error(QStringLiteral(
            "Microphone access is required (check that a microphone is connected and enabled "
            "in your sound settings).")));
        co_return;
    }
    if (!speechAccess) {
        setStage(Stage::error(QStringLiteral("Speech recognition access is required (the "
                                             "en-US speech model package is not installed).")));
        co_return;
    }

    // The reading comes before the session is replaced, so a start that is overtaken during it
    // leaves the earlier session in place.
    const QString materials = co_await readMaterials(*m_kb);
    if (!self || superseded())
        co_return;
    const Rubric rubric = (m_rubrics ? *m_rubrics : RubricLibrary::shared()).active();
    m_examiner = makeExaminer(rubric, materials);

    VivaSession session;
    session.title = title.isEmpty() ? QStringLiteral("Mock viva") : title;
    session.phase = VivaPhase::presenting;
    session.model = m_settings->model();
    session.targetPresentationMinutes = m_settings->targetMinutes();
    session.maxQuestions = m_settings->maxQuestions();
    session.rubric = rubric;
    setSession(session);

    m_conversation = {};
    setExaminerNotes({});
    m_notesCursor = 0;
    m_slideCounter = 0;
    setCurrentTurn(std::nullopt);
    setInterjection(std::nullopt);
    // Far enough in the past that the spacing does not hold back the first interjection: at 0 s
    // the distance is already 1000, above the 240 required.
    m_lastInterjectionAt = -1000;

    const QString dir = m_store->folder(session.id);
    // Creates the session folder along with the one for slides, before the camera and screen
    // recorders are given paths in it.
    QDir(dir).mkpath(QStringLiteral("slides"));

    // The clock starts only after the checks and the reading, so their duration does not count.
    // Recording offsets, segment times and m_elapsed are all measured from this moment.
    m_t0 = m_timing.now();
    setElapsed(0);
    setStatusLine(QStringLiteral("Starting camera…"));
    // Set before the first device starts: an abandon or a new start during one of the waits below
    // can then see that there is something to stop. The session id is what lets addSegment() and
    // addScreen() accept incoming material.
    m_captureRunning = true;
    m_captureGeneration = generation;
    m_captureSessionId = session.id;

    if (access.camera) {
        // A camera that is already running needs no warm-up, so both the start and the pause are
        // skipped.
        if (!m_camera->isRunning()) {
            m_camera->start();
            co_await QCoro::sleepFor(m_timing.cameraWarmUp);
            if (!self)
                co_return;
            if (superseded()) {
                co_await stopCaptureStartedBy(generation);
                co_return;
            }
        }
        const std::optional<MonotonicTime> began
            = co_await m_camera->startRecording(QDir(dir).filePath(QStringLiteral("camera.mov")));
        if (!self)
            co_return;
        if (superseded()) {
            co_await stopCaptureStartedBy(generation);
            co_return;
        }
        // The offset places the movie on the session clock: a recording that begins 1.4 s after
        // m_t0 gets 1.4. Without a start moment the session names no camera file.
        if (began) {
            changeSession([&](VivaSession &s) {
                s.cameraFile = QStringLiteral("camera.mov");
                s.cameraOffset = secondsBetween(m_t0, *began);
            });
        }
    }

    const QString startingScreen = QStringLiteral("Starting screen recording…");
    setStatusLine(startingScreen);
    // The desktop's sharing dialog may wait for the student: say so while it does.
    m_screen->setOnAwaitingChoice([this, generation, startingScreen](bool awaiting) {
        // A dialog may still be open when its start has been overtaken; its reports then must not
        // write over the newer status line.
        if (generation == m_generation && m_stage.is(Stage::Kind::starting))
            setStatusLine(
                awaiting ? QStringLiteral("Choose a screen or window to share…") : startingScreen);
    });
    std::optional<MonotonicTime> screenBegan;
    std::optional<QString> screenFailure;
    try {
        screenBegan = co_await m_screen->start(QDir(dir).filePath(QStringLiteral("screen.mov")));
    } catch (const std::exception &error) {
        screenFailure = describe(error);
    }
    if (!self)
        co_return;
    m_screen->setOnAwaitingChoice({});
    if (superseded()) {
        co_await stopCaptureStartedBy(generation);
        co_return;
    }
    // A failed screen recording does not end the start. There is a third case, where the recorder
    // was set up but never began: no file is named and no failure is shown.
    if (screenFailure) {
        m_screenFailure = screenFailureStatus(*screenFailure);
        setStatusLine(m_screenFailure);
    } else if (screenBegan) {
        changeSession([&](VivaSession &s) {
            s.screenFile = QStringLiteral("screen.mov");
            s.screenOffset = secondsBetween(m_t0, *screenBegan);
        });
    }

    // The reason is carried out of the handler in a variable, because co_await is not allowed
    // inside a catch block and the cleanup has to wait for the devices.
    std::optional<QString> recognitionFailure;
    try {
        co_await m_transcriber->start(
            m_settings->speechLocale(), vocabulary(materials), m_t0, materials);
    } catch (const std::exception &error) {
        recognitionFailure = describe(error);
    }
    if (!self)
        co_return;
    if (superseded()) {
        co_await stopCaptureStartedBy(generation);
        co_return;
    }
    if (recognitionFailure) {
        co_await stopCapture();
        if (!self || superseded())
            co_return;
        // A viva that never began leaves nothing behind: no folder of recordings without a
        // session record.
        m_saveTimer.stop();
        // The deferred save was stopped first, or it could write a record for the folder removed
        // here. The session itself stays in m_session, so its references to the deleted files are
        // cleared next.
        QDir(dir).removeRecursively();
        changeSession([](VivaSession &s) {
            s.cameraFile.reset();
            s.screenFile.reset();
            s.slides.clear();
        });
        setStage(Stage::error(
            QStringLiteral("Speech recognition could not start: ") + *recognitionFailure));
        co_return;
    }

    // The stage is set before the notes loop is started, because the loop ends for good when it
    // wakes in any other stage.
    setStage(Stage::Kind::presenting);
    // A screen that is not recorded stays said for the whole presentation.
    setStatusLine(m_screenFailure.isEmpty() ? QStringLiteral("Recording. Present when ready.")
                                            : m_screenFailure);
    save();
    startTicker();
    startNotesLoop();
    showPanel();
}

QCoro::Task<> VivaController::abandon()
{
    // The number is drawn before the first wait, so a question, a marking or a start under way is
    // already out of date while the devices are being stopped.
    const quint64 generation = nextGeneration();
    cancelNotesLoop();
    hidePanel();
    const QPointer<VivaController> self(this);
    co_await stopCapture();
    if (!self || generation != m_generation)
        co_return;
    changeSession([&](VivaSession &s) {
        s.phase = VivaPhase::failed;
        s.errorMessage = QStringLiteral("Abandoned before marking.");
        // stopCapture() has halted the ticker, so this is the time of the last tick and does not
        // include the wait for the movies to finish.
        s.endedAt = m_elapsed;
    });
    save();
    setStage(Stage::Kind::idle);
}

void VivaController::reset()
{
    nextGeneration();
    // Has to come before the session is cleared, because save() writes m_session and would find
    // nothing.
    flushPendingSave();
    setSession(std::nullopt);
    setCurrentTurn(std::nullopt);
    setStage(Stage::Kind::idle);
    setStatusLine({});
    setElapsed(0);
}

// ---- capture ----

QCoro::Task<> VivaController::stopCapture()
{
    // Cleared before the first wait, so that a recognition failure reported during the stop is not
    // shown. Below, only `self` is tested and not the generation: a stop once begun runs through
    // to the screen recorder even if another operation takes over.
    m_captureRunning = false;
    m_ticker.stop();
    m_speaker->stop();
    const QPointer<VivaController> self(this);
    co_await m_transcriber->stop();
    if (!self)
        co_return;
    if (m_camera->isRecording()) {
        co_await m_camera->stopRecording();
        if (!self)
            co_return;
    }
    co_await m_screen->stop();
}

QCoro::Task<> VivaController::stopLeftoverCapture()
{
    if (m_captureRunning) {
        cancelNotesLoop();
        hidePanel();
        const QPointer<VivaController> self(this);
        co_await stopCapture();
        if (!self)
            co_return;
    }
    // Runs even when no capture was left over: the earlier session may still have changes waiting,
    // and the caller is about to replace it.
    flushPendingSave();
}

// If start 5 is overtaken by a resume 6 that has reached its own capture, m_captureGeneration is 6
// and nothing is stopped here. If it is overtaken by an abandon 6, the field is still 5 and
// capture is stopped.
QCoro::Task<> VivaController::stopCaptureStartedBy(quint64 generation)
{
    // Another operation took over during a start: what that start began is stopped again,
    // unless a newer viva has started capture of its own.
    if (m_captureGeneration == generation)
        co_await stopCapture();
}

void VivaController::startTicker()
{
    m_ticker.start();
}

void VivaController::tick()
{
    // The time is computed from the starting moment and not counted up, so late or missed ticks
    // cause no drift. It is set first because the silence check uses it.
    setElapsed(secondsBetween(m_t0, m_timing.now()));
    autoFinishIfSilent();
}

void VivaController::autoFinishIfSilent()
{
    if (!m_stage.is(Stage::Kind::answering) || !m_settings)
        return;
    // A setting of 0 or less turns automatic finishing off. While the examiner's voice is playing,
    // the student's silence does not count.
    const double silence = m_settings->autoSubmitSilence();
    if (silence <= 0 || m_speaker->isSpeaking() || !m_currentTurn)
        return;
    if (secondsBetween(m_transcriber->lastSpeechAt(), m_timing.now()) <= silence)
        return;
    // The last speech may date from before the question, so silence alone is not enough. A
    // question asked at 100 s is not finished here until m_elapsed is above 106.
    if (m_elapsed - m_currentTurn->askedAt <= minimumAnswerSeconds)
        return;
    if (!m_transcriber->volatileText().isEmpty())
        return;
    // Seven words are still taken for a pause to think; from eight on, silence ends the answer.
    // Only finalised text is counted, and the test above has made sure that no phrase is
    // unfinished.
    if (answerText(m_currentTurn->index).split(QLatin1Char(' '), Qt::SkipEmptyParts).size()
        < minimumAutoFinishWords)
        return;
    // Not awaited: it runs on by itself. It leaves the answering stage before its first wait, so
    // the next tick does not finish the same answer again.
    finishAnswer();
}

void VivaController::showPanel()
{
    // The panel is made at its first showing and then kept. Without a factory it stays null, and
    // showing and hiding do nothing.
    if (!m_panel && m_panelFactory)
        m_panel = m_panelFactory(*this);
    if (m_panel)
        m_panel->showPanel();
}

void VivaController::hidePanel()
{
    if (m_panel)
        m_panel->hidePanel();
}

// ---- live notes ----

void VivaController::startNotesLoop()
{
    // Any earlier loop is stopped first, so that two loops never send the same segments.
    cancelNotesLoop();
    m_notesLoop = std::make_shared<CancelToken>();
    // Runs on by itself; the token and the generation are what stop it.
    runNotesLoop(m_notesLoop, m_generation);
}

void VivaController::cancelNotesLoop()
{
    // The member is emptied before cancel() is called, so a second call finds nothing to do.
    if (const std::shared_ptr<CancelToken> loop = std::exchange(m_notesLoop, {}))
        loop->cancel();
}

QCoro::Task<> VivaController::runNotesLoop(std::shared_ptr<CancelToken> token, quint64 generation)
{
    const QPointer<VivaController> self(this);
    const std::chrono::milliseconds interval = m_timing.notesInterval;
    while (!token->isCancelled()) {
        try {
            // The sleep comes first, so the first notes are asked for one interval after the
            // start. The shared pointer held by this coroutine keeps the token alive after
            // cancelNotesLoop() has let go of it.
            co_await cancellableSleep(interval, token.get());
        } catch (const Cancelled &) {
            // Cut short; the checks below decide.
        }
        if (!self || !m_stage.is(Stage::Kind::presenting))
            co_return;
        // Cancelled while asleep: the presentation is ending, so no update is started.
        if (token->isCancelled() || generation != m_generation)
            co_return;
        // Awaited, so updates never overlap: a slow reply puts off the next interval.
        co_await updateNotes(token, generation);
        if (!self)
            co_return;
    }
}

QCoro::Task<> VivaController::updateNotes(std::shared_ptr<CancelToken> token, quint64 generation)
{
    const std::optional<QString> dir = folder();
    if (!m_session || !m_examiner || !dir)
        co_return;
    QList<TranscriptSegment> presentation;
    for (const TranscriptSegment &segment : m_session->transcript) {
        if (segment.phase == presentationPhase)
            presentation.append(segment);
    }
    // Fixed before the request. Segments that arrive while the examiner is thinking lie beyond
    // this count and are sent with the next update.
    const qint64 count = presentation.size();
    if (m_notesCursor >= count)
        co_return;
    // With the cursor at 12 and 20 segments present, segments 12 to 19 are sent. They count as new
    // speech only with at least 40 pieces between spaces.
    const QString transcript = notesTranscript(presentation.mid(m_notesCursor));
    // Too little new speech: the same segments go again, with newer ones, next time.
    if (transcript.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= notesPieceThreshold)
        co_return;

    // After an interjection at 300 s the next is allowed only above 540 s. The decision is made
    // once and used again for the reply, so one that was not invited is not shown even if the
    // examiner sends it.
    const bool allowInterjection = m_settings && m_settings->allowInterjections()
        && m_elapsed - m_lastInterjectionAt > interjectionSpacing;
    std::optional<QString> latestSlide;
    if (!m_session->slides.isEmpty())
        latestSlide = QDir(*dir).filePath(m_session->slides.last().file);

    const std::shared_ptr<VivaExaminer> examiner = m_examiner;
    const QPointer<VivaController> self(this);
    std::optional<VivaExaminer::NotesReply> reply;
    QString failure;
    try {
        reply = co_await examiner->liveNotes(
            m_examinerNotes, transcript, m_elapsed, latestSlide, allowInterjection);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    // Nothing of a loop that was stopped, or of an earlier viva, reaches the running one.
    if (!self || token->isCancelled() || generation != m_generation)
        co_return;
    // The cursor stays where it was, so the same segments are sent again after the next interval.
    if (!reply) {
        setStatusLine(withScreenFailure(QStringLiteral("Examiner notes: ") + failure));
        co_return;
    }
    if (!m_stage.is(Stage::Kind::presenting))
        co_return;

    // Moves to the count taken before the request, not to the present size, which may include
    // segments the examiner has not seen.
    m_notesCursor = count;
    setExaminerNotes(reply->notes);
    ExaminerNote note;
    note.time = m_elapsed;
    note.text = reply->notes;
    changeSession([&](VivaSession &s) { s.notes.append(note); });
    const QString interjection = reply->interjection.trimmed();
    if (allowInterjection && !interjection.isEmpty())
        showInterjection(interjection);
    scheduleSave();
}

void VivaController::showInterjection(const QString &text)
{
    // The time of showing starts the spacing for the next interjection, whether or not this one is
    // read aloud.
    m_lastInterjectionAt = m_elapsed;
    setInterjection(text);
    ExaminerNote note;
    note.time = m_elapsed;
    note.text = QStringLiteral("INTERJECTION: ") + text;
    changeSession([&](VivaSession &s) { s.notes.append(note); });
    if (m_settings && m_settings->speakQuestions())
        speak(text);
    // Clears only its own text, never a newer interjection.
    QTimer::singleShot(m_timing.interjectionShown, this, [this, text] {
        if (m_interjection == text)
            setInterjection(std::nullopt);
    });
}

void VivaController::addSegment(double start, double end, const QString &text)
{
    // Speech belongs only to the session whose capture produced it.
    if (!m_session || m_session->id != m_captureSessionId)
        return;
    TranscriptSegment segment;
    segment.start = start;
    segment.end = end;
    segment.text = text;
    // Recognition may deliver speech before start() has moved on to presenting, so the starting
    // stage counts as presentation too.
    segment.phase = m_stage.is(Stage::Kind::presenting) || m_stage.is(Stage::Kind::starting)
        ? presentationPhase
        : qaPhase;
    // An answer being finished or cut short is still open while its last phrase is finalised.
    if (segment.phase == qaPhase)
        segment.turn = openTurnIndex();
    changeSession([&](VivaSession &s) { s.transcript.append(segment); });
    scheduleSave();
}

void VivaController::addScreen(const QByteArray &jpeg)
{
    if (!m_session || m_session->id != m_captureSessionId)
        return;
    const std::optional<QString> dir = folder();
    if (!dir)
        return;
    ++m_slideCounter;
    const QString name = slideFileName(m_slideCounter);
    // Whole or not at all, like every other file: a screenshot cut short (a full disk) is not
    // listed, and its number is not given out again.
    if (!AtomicFile::write(QDir(*dir).filePath(name), jpeg))
        return;

    SlideCapture slide;
    slide.time = secondsBetween(m_t0, m_timing.now());
    slide.file = name;
    slide.phase = m_stage.is(Stage::Kind::presenting) ? presentationPhase : qaPhase;
    changeSession([&](VivaSession &s) { s.slides.append(slide); });
    scheduleSave();
}

// ---- saving ----

void VivaController::scheduleSave()
{
    // The first change opens a window; later changes ride along and do not postpone it.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void VivaController::flushPendingSave()
{
    // A running timer is the only sign that changes are waiting; without one there is nothing to
    // write.
    if (!m_saveTimer.isActive())
        return;
    m_saveTimer.stop();
    save();
}

void VivaController::save()
{
    if (m_session && m_store)
        m_store->save(*m_session);
}

void VivaController::persistConversation()
{
    // Written beside the session so that regrade() and resume() can later go on from the same
    // exchange.
    if (const std::optional<QString> dir = folder())
        ConversationFile::write(*dir, m_conversation);
}

// ---- questions and answers ----

QCoro::Task<> VivaController::endPresentation()
{
    if (!m_stage.is(Stage::Kind::presenting) || !m_examiner || ending())
        co_return;
    const std::optional<QString> dir = folder();
    if (!dir)
        co_return;
    const quint64 generation = m_generation;
    setEndingGeneration(generation);
    cancelNotesLoop();
    setInterjection(std::nullopt);

    const QPointer<VivaController> self(this);
    // The stage is still presenting during this wait, so the last phrases that the flush brings in
    // are filed as presentation speech. m_endingGeneration meanwhile keeps a second press from
    // ending it twice.
    co_await m_transcriber->flush();
    if (!self || generation != m_generation)
        co_return;

    changeSession([&](VivaSession &s) {
        s.presentationEndedAt = m_elapsed;
        s.phase = VivaPhase::questioning;
    });
    // Measured only after the end time and the last phrases are in m_session, since
    // computeDelivery() reads the session as it stands.
    changeSession([&](VivaSession &s) { s.delivery = computeDelivery(); });
    hidePanel();
    if (m_panel)
        m_panel->bringAppToFront();
    setStage(Stage::Kind::examinerThinking);
    setStatusLine(QStringLiteral("The examiner is reviewing your presentation…"));
    // Has to be cleared before the questions start: finishAnswer() and endViva() return at once
    // while ending() holds.
    setEndingGeneration(std::nullopt);
    save();

    const QJsonArray record = m_examiner->presentationRecord(*m_session, *dir);
    // Replaces anything left from before with a single user message. It is written to disk only
    // when the first reply has come; until then regrade() and resume() build it again from the
    // stored session.
    m_conversation = QJsonArray { ConversationFile::message(userRole, record) };
    co_await askNext();
}

QString VivaController::wayOn() const
{
    // What the session's page offers: the questions go on once one was asked.
    if (m_session && !m_session->turns.isEmpty())
        return QStringLiteral(". Your viva is saved: open it in the sidebar and press Resume "
                              "questions to go on.");
    return QStringLiteral(". Your viva is saved: open it in the sidebar and press Retry marking "
                          "to have the presentation marked.");
}

QCoro::Task<> VivaController::askNext()
{
    if (!m_examiner)
        co_return;
    // Keeps the examiner alive for the whole request, even if a newer operation replaces
    // m_examiner meanwhile.
    const std::shared_ptr<VivaExaminer> examiner = m_examiner;
    const quint64 generation = m_generation;
    setStage(Stage::Kind::examinerThinking);

    const QPointer<VivaController> self(this);
    std::optional<VivaExaminer::Turn> turn;
    QString failure;
    try {
        turn = co_await examiner->nextTurn(m_conversation);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    // A reply for a viva that has ended, or for an earlier one, is dropped.
    if (!self || generation != m_generation)
        co_return;
    // The conversation still ends with the user's message, and from that resume() can tell that
    // the next question was never received and asks for it again.
    if (!turn) {
        setStage(Stage::error(QStringLiteral("Examiner error: ") + failure + wayOn()));
        changeSession([&](VivaSession &s) { s.errorMessage = failure; });
        save();
        co_return;
    }

    m_conversation.append(ConversationFile::message(assistantRole, turn->content));
    persistConversation();
    const VivaExaminer::TurnReply &reply = turn->reply;
    if (!reply.private_note.isEmpty()) {
        ExaminerNote note;
        note.time = m_elapsed;
        note.text = QStringLiteral("PRIVATE: ") + reply.private_note;
        changeSession([&](VivaSession &s) { s.notes.append(note); });
    }
    // The number of questions asked so far is also the index of the next one.
    const qint64 count = m_session ? m_session->turns.size() : 0;
    const qint64 limit = m_session ? m_session->maxQuestions : defaultQuestionLimit;
    const bool speakAloud = m_settings && m_settings->speakQuestions();

    // With a limit of 8, a count of 7 still allows the eighth question, at index 7; at 8 the viva
    // closes even if the examiner offers another. A question of blanks only counts as none.
    if (!reply.end_viva && !trimSpacesAndTabs(reply.question).isEmpty() && count < limit) {
        QATurn asked;
        asked.index = count;
        asked.askedAt = m_elapsed;
        asked.reaction = reply.reaction;
        asked.question = reply.question;
        asked.kind = reply.kind;
        asked.criterion = reply.criterion;
        changeSession([&](VivaSession &s) { s.turns.append(asked); });
        setCurrentTurn(asked);
        // Remembers where the slides of this turn begin, so that finishAnswer() sends only screens
        // captured since the question.
        m_slidesAtTurnStart = m_session ? m_session->slides.size() : 0;
        // Unfinished words from before the question would otherwise be taken up by spokenAnswer()
        // as part of the answer.
        m_transcriber->setVolatileText({});
        setStage(Stage::Kind::answering);
        setStatusLine(QStringLiteral("Answer out loud, then press Finish answer (Ctrl+Enter)."));
        if (speakAloud) {
            QStringList spoken;
            if (!reply.reaction.isEmpty())
                spoken.append(reply.reaction);
            if (!reply.question.isEmpty())
                spoken.append(reply.question);
            speak(spoken.join(QLatin1Char(' ')));
        }
        save();
        co_return;
    }

    // The examiner closes the viva, gives no question, or the question limit is reached.
    if (!reply.reaction.isEmpty()) {
        // Becomes the current turn for display but is not appended to the session's turns, so it
        // is not counted as a question and gets no answer.
        QATurn closing;
        closing.index = count;
        closing.askedAt = m_elapsed;
        closing.reaction = reply.reaction;
        closing.kind = QStringLiteral("closing");
        closing.criterion = reply.criterion;
        // Before the closing words show: the line before (the examiner considering an answer)
        // would stand under them.
        setStatusLine(endingLine);
        setCurrentTurn(closing);
        if (speakAloud)
            speak(reply.reaction);
    }
    co_await endViva();
}

QCoro::Task<> VivaController::finishAnswer()
{
    if (!m_stage.is(Stage::Kind::answering) || !m_currentTurn || !m_examiner || ending())
        co_return;
    const std::optional<QString> dir = folder();
    if (!dir)
        co_return;
    // A copy, because m_currentTurn may change during the wait below.
    QATurn turn = *m_currentTurn;
    const quint64 generation = m_generation;
    // Set before the first wait: a second press or a tick then no longer finds the answering stage
    // and returns.
    setStage(Stage::Kind::examinerThinking);
    setStatusLine(QStringLiteral("The examiner is considering your answer…"));
    // The speaker reports silence before stop() returns, and that report lifts the mute, so
    // recognition is listening again by the time it is flushed.
    m_speaker->stop();

    const QPointer<VivaController> self(this);
    co_await m_transcriber->flush();
    if (!self || generation != m_generation)
        co_return;

    // Read after the flush, so that phrases finalised by it are included. A question asked at 100
    // s and finished at 145 s gets 45 answer seconds.
    turn.answer = spokenAnswer(turn.index);
    turn.answeredAt = m_elapsed;
    turn.answerSeconds = m_elapsed - turn.askedAt;
    changeSession([&](VivaSession &s) { replaceTurn(s, turn); });
    setCurrentTurn(turn);
    save();

    const qint64 limit = m_session ? m_session->maxQuestions : defaultQuestionLimit;
    // The present question is already among the turns: with a limit of 8 and three turns, five
    // remain.
    const qint64 remaining = limit - (m_session ? m_session->turns.size() : 0);
    const QList<SlideCapture> newSlides
        = m_session ? m_session->slides.mid(m_slidesAtTurnStart) : QList<SlideCapture>();
    const QJsonArray content = m_examiner->answerMessage(turn, newSlides, *dir, remaining);
    m_conversation.append(ConversationFile::message(userRole, content));
    // Written before the next request, so the answer is in the stored conversation even if the
    // examiner fails to reply.
    persistConversation();
    co_await askNext();
}

void VivaController::repeatQuestion()
{
    if (m_currentTurn)
        speak(m_currentTurn->question);
}

std::optional<qint64> VivaController::openTurnIndex() const
{
    // A turn with an answer time is closed. Speech that comes after it, while the examiner is
    // thinking, is stored without a turn and so joins no answer.
    if (!m_session || !m_currentTurn || m_currentTurn->answeredAt)
        return std::nullopt;
    // The examiner's closing words are shown as a turn but are no question of the session.
    for (const QATurn &turn : m_session->turns) {
        if (turn.id == m_currentTurn->id)
            return turn.answeredAt ? std::nullopt : std::optional<qint64>(turn.index);
    }
    return std::nullopt;
}

QString VivaController::spokenAnswer(qint64 index) const
{
    const QString answer = answerText(index);
    const QString pending = trimSpacesAndTabs(m_transcriber->volatileText());
    if (pending.isEmpty())
        return answer;
    return answer.isEmpty() ? pending : answer + QLatin1Char(' ') + pending;
}

void VivaController::keepOpenAnswer()
{
    // The test also guarantees that m_currentTurn holds a value, which the next line relies on.
    if (!openTurnIndex())
        return;
    QATurn turn = *m_currentTurn;
    turn.answer = spokenAnswer(turn.index);
    // answeredAt is deliberately left unset: resume() recognises the open question by that and
    // asks it again, with this text as the start of its answer.
    changeSession([&](VivaSession &s) { replaceTurn(s, turn); });
    setCurrentTurn(turn);
    m_saveTimer.stop();
    save();
}

QCoro::Task<> VivaController::interrupt()
{
    // A reply, an end or a start still under way finds a newer generation and does nothing.
    const quint64 generation = nextGeneration();
    cancelNotesLoop();
    hidePanel();
    const QPointer<VivaController> self(this);
    // Remembered before the waits, since the flag can change while recognition is being flushed.
    const bool capturing = m_captureRunning;
    if (capturing) {
        // Silence must not finish the answer meanwhile.
        m_ticker.stop();
        co_await m_transcriber->flush();
        if (!self)
            co_return;
    }
    // Saved before the recordings stop: finishing the movies can take seconds.
    keepOpenAnswer();
    // Covers the case without an open question; if keepOpenAnswer() has just saved, the timer is
    // stopped and nothing is written twice.
    flushPendingSave();
    if (capturing) {
        co_await stopCapture();
        if (!self)
            co_return;
    }
    save();
    // If a newer operation began during the waits, the stage belongs to it and is left alone.
    if (generation == m_generation)
        setStage(Stage::Kind::idle);
}

QString VivaController::answerText(qint64 index) const
{
    if (!m_session)
        return {};
    QStringList texts;
    for (const TranscriptSegment &segment : m_session->transcript) {
        // Segments without a turn never equal an index, so presentation speech is left out. The
        // parts are joined in transcript order.
        if (segment.turn == index)
            texts.append(segment.text);
    }
    return texts.join(QLatin1Char(' '));
}

// ---- ending and marking ----

QCoro::Task<> VivaController::endViva()
{
    if (!m_examiner || !m_session || ending())
        co_return;
    // A turn request still under way belongs to the questioning that ends here.
    const quint64 generation = nextGeneration();
    // Comes after nextGeneration(), so that the ending is tied to the new number and not to the
    // questioning just cancelled.
    setEndingGeneration(generation);
    const QPointer<VivaController> self(this);
    // Said at once: finishing the movies takes a moment.
    setStatusLine(endingLine);

    // The open question's answer so far, even one kept as the program quit earlier.
    if (m_stage.is(Stage::Kind::answering) && openTurnIndex()) {
        // Copied before the wait, for the same reason as in finishAnswer(). The stage stays
        // answering meanwhile, so phrases finalised by the flush still join this turn.
        QATurn turn = *m_currentTurn;
        co_await m_transcriber->flush();
        if (!self || generation != m_generation)
            co_return;
        turn.answer = answerText(turn.index);
        turn.answeredAt = m_elapsed;
        turn.answerSeconds = m_elapsed - turn.askedAt;
        changeSession([&](VivaSession &s) { replaceTurn(s, turn); });
        m_conversation.append(ConversationFile::cutShortAnswer(turn.index, turn.answer));
    }

    // A viva ended in the middle of the presentation has no end time for it yet, so the
    // presentation is taken to have lasted until now.
    if (!m_session->presentationEndedAt)
        changeSession([&](VivaSession &s) { s.presentationEndedAt = m_elapsed; });
    // No question was ever requested. The examiner then needs the presentation record as the first
    // message, and the delivery figures are set before the record is built from the session.
    if (m_conversation.isEmpty()) {
        if (const std::optional<QString> dir = folder()) {
            changeSession([&](VivaSession &s) { s.delivery = computeDelivery(); });
            m_conversation.append(ConversationFile::message(
                userRole, m_examiner->presentationRecord(*m_session, *dir)));
        }
    }
    // A conversation that ends on the student's side gets a closing reply before it goes to
    // marking; regrade() does the same.
    if (ConversationFile::lastRole(m_conversation) == userRole)
        m_conversation.append(ConversationFile::closingReply());
    persistConversation();

    cancelNotesLoop();
    hidePanel();
    changeSession([&](VivaSession &s) { s.endedAt = m_elapsed; });
    co_await stopCapture();
    if (!self || generation != m_generation)
        co_return;

    changeSession([&](VivaSession &s) {
        // Measured again, because the last speech may have come in while recognition was being
        // stopped.
        s.delivery = computeDelivery();
        s.phase = VivaPhase::grading;
    });
    setStage(Stage::Kind::marking);
    setStatusLine(QStringLiteral(
        "The examiner is marking your viva against the rubric… (this can take a minute or two)"));
    save();
    co_await grade();
    // grade() may have been overtaken. The mark is cleared only if it is still this ending's own,
    // never that of a newer one.
    if (self && m_endingGeneration == generation)
        setEndingGeneration(std::nullopt);
}

QCoro::Task<> VivaController::grade()
{
    if (!m_examiner || !m_session)
        co_return;
    const std::shared_ptr<VivaExaminer> examiner = m_examiner;
    const quint64 generation = m_generation;
    // This copy is what the examiner marks, and it replaces m_session as a whole afterwards. Both
    // callers have stopped capture by then, so no new speech or slides are added meanwhile.
    VivaSession marked = *m_session;
    // Already set when endViva() calls; regrade() relies on it being set here.
    setStage(Stage::Kind::marking);

    const QPointer<VivaController> self(this);
    std::optional<Scorecard> scorecard;
    QString failure;
    try {
        scorecard = co_await examiner->grade(m_conversation, marked);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self || generation != m_generation)
        co_return;
    if (!scorecard) {
        changeSession([&](VivaSession &s) {
            s.phase = VivaPhase::failed;
            s.errorMessage = failure;
        });
        save();
        setStage(Stage::error(QStringLiteral("Marking failed: ") + failure
            + QStringLiteral(". Open the session and press Retry marking.")));
        co_return;
    }

    marked.scorecard = *scorecard;
    marked.phase = VivaPhase::finished;
    // Clears the message of an earlier failed marking, which a session marked again would
    // otherwise still carry.
    marked.errorMessage.reset();
    setSession(marked);
    // Saved before the comparison, so the marks are kept if that request fails or is overtaken.
    save();

    const std::optional<VivaSession> previous
        = m_store ? m_store->previousGraded(marked) : std::nullopt;
    if (previous) {
        setStatusLine(QStringLiteral("Comparing with your previous session…"));
        std::optional<ProgressComparison> comparison;
        try {
            comparison = co_await examiner->compare(*previous, marked);
        } catch (const std::exception &) {
            // A failed comparison leaves the marked session as it is.
        }
        if (!self || generation != m_generation)
            co_return;
        // Without a comparison the field stays as it was, and the session still ends as done.
        if (comparison) {
            changeSession([&](VivaSession &s) { s.comparison = *comparison; });
            save();
        }
    }
    setStage(Stage::Kind::done);
    setStatusLine(QStringLiteral("Marked."));
}

QCoro::Task<> VivaController::regrade(VivaSession session)
{
    if (!m_store || !m_settings || !m_kb)
        co_return;
    if (!m_settings->isReady()) {
        setStage(Stage::error(
            QStringLiteral("The examiner backend is not set up — check Settings (Ctrl+,).")));
        co_return;
    }
    // There is no test of the stage here: marking again takes over from whatever is running, and
    // leftover capture is stopped next.
    const quint64 generation = nextGeneration();
    const QPointer<VivaController> self(this);
    co_await stopLeftoverCapture();
    if (!self || generation != m_generation)
        co_return;

    const QString materials = co_await readMaterials(*m_kb);
    if (!self || generation != m_generation)
        co_return;
    const QString dir = m_store->folder(session.id);
    // The rubric stored with the session is used, not the one now active, so the marks follow the
    // rules the viva was held under. Sessions that have none fall back to the built-in one.
    m_examiner = makeExaminer(session.rubric.value_or(Rubric::builtin()), materials);
    setSession(session);
    m_conversation = ConversationFile::read(dir);
    // A session stored without a conversation is marked from its presentation record alone.
    if (m_conversation.isEmpty()) {
        m_conversation.append(
            ConversationFile::message(userRole, m_examiner->presentationRecord(session, dir)));
    }
    if (ConversationFile::lastRole(m_conversation) == userRole)
        m_conversation.append(ConversationFile::closingReply());
    co_await grade();
}

// ---- resuming ----

QCoro::Task<> VivaController::resume(VivaSession session)
{
    if (!m_store || !m_settings || !m_kb)
        co_return;
    if (!m_settings->isReady()) {
        setStage(Stage::error(
            QStringLiteral("The examiner backend is not set up — check Settings (Ctrl+,).")));
        co_return;
    }
    const quint64 generation = nextGeneration();
    const QPointer<VivaController> self(this);
    const auto superseded = [&] { return generation != m_generation; };

    co_await stopLeftoverCapture();
    if (!self || superseded())
        co_return;
    const bool speechAccess = co_await m_transcriber->requestAccess();
    if (!self || superseded())
        co_return;
    if (!speechAccess) {
        setStage(Stage::error(QStringLiteral("Speech recognition access is required.")));
        co_return;
    }

    const QString materials = co_await readMaterials(*m_kb);
    if (!self || superseded())
        co_return;
    const QString dir = m_store->folder(session.id);
    m_examiner = makeExaminer(session.rubric.value_or(Rubric::builtin()), materials);

    // The last unanswered question is asked again and answered afresh.
    std::optional<QATurn> open;
    // Later matches overwrite earlier ones, so the last turn without an answer time is taken.
    for (const QATurn &turn : session.turns) {
        if (!turn.answeredAt)
            open = turn;
    }
    // Changes this function's own copy of the session, before setSession() makes it the current
    // one.
    if (open)
        keepOnlyTheKeptAnswer(session, *open);
    session.phase = VivaPhase::questioning;
    setSession(session);
    // A turn on screen from another session would be shown while the examiner thinks.
    setCurrentTurn(std::nullopt);

    m_conversation = ConversationFile::read(dir);
    if (m_conversation.isEmpty()) {
        m_conversation.append(
            ConversationFile::message(userRole, m_examiner->presentationRecord(session, dir)));
    }

    // The clock goes on one second after the latest moment the stored session recorded.
    double resumeAt = session.turns.isEmpty() ? session.presentationEndedAt.value_or(0) : 0;
    // An answered turn counts with its answer time, an open one with the time it was asked. The
    // presentation's end is used only when there are no turns.
    for (const QATurn &turn : session.turns)
        resumeAt = std::max(resumeAt, turn.answeredAt.value_or(turn.askedAt));
    // The kept speech of the open question came after it was asked.
    for (const TranscriptSegment &segment : std::as_const(session.transcript)) {
        if (open && segment.turn == open->index)
            resumeAt = std::max(resumeAt, segment.end);
    }
    // With one turn answered at 310 s and an open one asked at 320 s whose kept speech ends at 334
    // s, the clock resumes at 335 s.
    const double clock = resumeAt + 1;
    // Moving the starting moment back makes the time since m_t0 equal to the clock. tick() then
    // goes on from there, and new speech is timed after the stored speech. The rounding turns
    // fractional seconds into the clock's own unit.
    m_t0 = m_timing.now()
        - std::chrono::round<MonotonicClock::duration>(std::chrono::duration<double>(clock));
    setElapsed(clock);
    setStage(Stage::Kind::starting);
    setStatusLine(QStringLiteral("Resuming…"));

    // Only recognition is started on resuming, not the camera or the screen recorder. The session
    // id is still needed, or addSegment() would drop what is said.
    m_captureRunning = true;
    m_captureGeneration = generation;
    m_captureSessionId = session.id;
    std::optional<QString> recognitionFailure;
    try {
        co_await m_transcriber->start(
            m_settings->speechLocale(), vocabulary(materials), m_t0, materials);
    } catch (const std::exception &error) {
        recognitionFailure = describe(error);
    }
    if (!self)
        co_return;
    if (superseded()) {
        // If recognition failed to start, this resume has nothing running that would need
        // stopping.
        if (!recognitionFailure)
            co_await stopCaptureStartedBy(generation);
        co_return;
    }
    if (recognitionFailure) {
        // Nothing else was started, so nothing is stopped.
        m_captureRunning = false;
        setStage(Stage::error(
            QStringLiteral("Speech recognition could not start: ") + *recognitionFailure));
        co_return;
    }

    startTicker();
    m_slidesAtTurnStart = m_session->slides.size();

    // No question is open. If the user spoke last, the examiner's next question is still owed and
    // is requested; otherwise the examiner had already finished, and the viva goes on to its end.
    if (!open) {
        if (ConversationFile::lastRole(m_conversation) == userRole)
            co_await askNext();
        else
            co_await endViva();
        co_return;
    }
    QATurn reopened = *open;
    // The answer time runs from the resumption, not from the original question, so the
    // interruption is not counted and the minimum time before an automatic finish starts afresh.
    reopened.askedAt = m_elapsed;
    changeSession([&](VivaSession &s) { replaceTurn(s, reopened); });
    setCurrentTurn(reopened);
    setStage(Stage::Kind::answering);
    setStatusLine(
        QStringLiteral("Resumed. Answer out loud, then press Finish answer (Ctrl+Enter)."));
    if (m_settings->speakQuestions())
        speak(reopened.question);
    save();
}

// ---- measurements ----

DeliveryStats VivaController::computeDelivery() const
{
    if (!m_session)
        return {};
    return DeliveryMeasure::compute(*m_session, m_elapsed);
}

QStringList VivaController::vocabulary(const QString &materials) const
{
    return RecognitionVocabulary::fromMaterials(materials);
}
