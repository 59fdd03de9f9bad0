#pragma once

#include "cameracontrol.h"
#include "canceltoken.h"
#include "controllertiming.h"
#include "panelcontrol.h"
#include "screencontrol.h"
#include "speakercontrol.h"
#include "transcribercontrol.h"
#include "vivaexaminer.h"
#include "vivasession.h"
#include "vivastage.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class KnowledgeBase;
class RubricLibrary;
class SessionStore;

// Drives one viva from Start to the marked, saved session: capture while the student presents,
// the examiner's questions and the student's answers, then marking and the comparison with the
// previous marked session. Main thread only.
class VivaController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(VivaStage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(std::optional<VivaSession> session READ session NOTIFY sessionChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString examinerNotes READ examinerNotes NOTIFY examinerNotesChanged)
    Q_PROPERTY(std::optional<QString> interjection READ interjection NOTIFY interjectionChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(std::optional<QATurn> currentTurn READ currentTurn NOTIFY currentTurnChanged)
    Q_PROPERTY(bool isEnding READ isEnding NOTIFY isEndingChanged)
    Q_PROPERTY(QString speechFailure READ speechFailure NOTIFY speechFailureChanged)

public:
    using Stage = VivaStage;
    using PanelFactory = std::function<std::unique_ptr<PanelControl>(VivaController &controller)>;

    // The capture and speech objects, owned by the controller for its whole life.
    struct Devices
    {
        std::unique_ptr<CameraControl> camera;
        std::unique_ptr<ScreenControl> screen;
        std::unique_ptr<TranscriberControl> transcriber;
        std::unique_ptr<SpeakerControl> speaker;
    };

    VivaController(Devices devices, ExaminerFactory makeExaminer, ControllerTiming timing = {},
        QObject *parent = nullptr);
    ~VivaController() override;

    CameraControl &camera() const { return *m_camera; }
    ScreenControl &screen() const { return *m_screen; }
    TranscriberControl &transcriber() const { return *m_transcriber; }
    SpeakerControl &speaker() const { return *m_speaker; }

    // The floating panel is made on first use, the first time a presentation starts.
    void setPanelFactory(PanelFactory factory);

    // The three objects outlive the controller. Wires the capture callbacks (again).
    void configure(SessionStore *store, AppSettings *settings, KnowledgeBase *kb);
    // The library whose active rubric a new viva takes; RubricLibrary::shared() unless set.
    void setRubricLibrary(RubricLibrary *library);
    // With "--demo-qa": the newest stored session with a question is shown on the question screen.
    void loadDemoQA(const QStringList &arguments = QCoreApplication::arguments());

    QCoro::Task<> start(QString title);
    QCoro::Task<> abandon();
    void reset();
    QCoro::Task<> endPresentation();
    QCoro::Task<> finishAnswer();
    void repeatQuestion();
    QCoro::Task<> endViva();
    QCoro::Task<> regrade(VivaSession session);
    // Reopens a stored session whose questioning was interrupted: recognition and the clock
    // only, then the open question again, the next question, or the marking.
    QCoro::Task<> resume(VivaSession session);

    // The final speech recognised for question `index`, joined by spaces.
    QString answerText(qint64 index) const;

    // Keeps what the student has said of the open question so far (its final speech and the
    // unfinished phrase) as that turn's answer and saves the session at once, without waiting:
    // for a desktop session that is ending. The turn stays open, so a resumed viva goes on
    // from those words.
    void keepOpenAnswer();
    // The program quits in the middle of a viva: pending speech is finalised, the open answer
    // kept (keepOpenAnswer), capture stopped with both movies finished, and the session saved
    // as it stands, to be resumed later. Work under way (an examiner request, an end) is
    // dropped; the stage becomes idle.
    QCoro::Task<> interrupt();

    const Stage &stage() const { return m_stage; }
    const std::optional<VivaSession> &session() const { return m_session; }
    double elapsed() const { return m_elapsed; }
    const QString &examinerNotes() const { return m_examinerNotes; }
    const std::optional<QString> &interjection() const { return m_interjection; }
    const QString &statusLine() const { return m_statusLine; }
    const std::optional<QATurn> &currentTurn() const { return m_currentTurn; }
    // Why the current question could not be read aloud (the speech output's reason); empty
    // while it was, or was not to be, spoken. Cleared by the next question or a repeat.
    const QString &speechFailure() const { return m_speechFailure; }
    // The end of the presentation or of the viva is under way: a second end, or finishing an
    // answer, is refused until it is over.
    bool isEnding() const { return ending(); }
    // The session's folder, created when missing; none without a session.
    std::optional<QString> folder() const;

Q_SIGNALS:
    void stageChanged();
    void sessionChanged();
    void elapsedChanged();
    void examinerNotesChanged();
    void interjectionChanged();
    void statusLineChanged();
    void currentTurnChanged();
    void isEndingChanged();
    void speechFailureChanged();

private:
    void setStage(const Stage &stage);
    void setStatusLine(const QString &text);
    // During the presentation, text followed by a word that the screen is not recorded, if so.
    QString withScreenFailure(const QString &text) const;
    void setElapsed(double seconds);
    void setInterjection(const std::optional<QString> &text);
    void setExaminerNotes(const QString &notes);
    void setCurrentTurn(const std::optional<QATurn> &turn);
    void setSpeechFailure(const QString &reason);
    // After an examiner failure while questioning: what to do next, as a sentence to append.
    QString wayOn() const;
    // Speaks through the speaker, forgetting an earlier failure to speak.
    void speak(const QString &text);
    void setSession(const std::optional<VivaSession> &session);
    // Applies `change` to the session and publishes it; skipped without a session.
    void changeSession(const std::function<void(VivaSession &)> &change);

    bool ending() const { return m_endingGeneration == m_generation; }
    // Moves on to a new generation, or marks one's end as under way, publishing isEnding.
    quint64 nextGeneration();
    void setEndingGeneration(std::optional<quint64> generation);
    void publishEnding();
    std::shared_ptr<VivaExaminer> makeExaminer(const Rubric &rubric, const QString &materials);

    // Capture: the ticker, speech output, recognition and both recordings.
    QCoro::Task<> stopCapture();
    // Stops capture that an earlier viva left running (a failed examiner turn keeps it going)
    // and writes that viva's pending changes, before another viva takes over.
    QCoro::Task<> stopLeftoverCapture();
    QCoro::Task<> stopCaptureStartedBy(quint64 generation);
    void startTicker();
    void tick();
    void autoFinishIfSilent();

    void showPanel();
    void hidePanel();
    // Live notes while the student presents.
    void startNotesLoop();
    void cancelNotesLoop();
    QCoro::Task<> runNotesLoop(std::shared_ptr<CancelToken> token, quint64 generation);
    QCoro::Task<> updateNotes(std::shared_ptr<CancelToken> token, quint64 generation);
    void showInterjection(const QString &text);

    void addSegment(double start, double end, const QString &text);
    void addScreen(const QByteArray &jpeg);
    void scheduleSave();
    void flushPendingSave();
    void save();

    QCoro::Task<> askNext();
    // The index of the session's question awaiting its answer, if one is open.
    std::optional<qint64> openTurnIndex() const;
    // The turn's final speech followed by the unfinished phrase.
    QString spokenAnswer(qint64 index) const;
    void persistConversation();
    QCoro::Task<> grade();

    DeliveryStats computeDelivery() const;
    QStringList vocabulary(const QString &materials) const;

    const std::unique_ptr<CameraControl> m_camera;
    const std::unique_ptr<ScreenControl> m_screen;
    const std::unique_ptr<TranscriberControl> m_transcriber;
    const std::unique_ptr<SpeakerControl> m_speaker;
    const ExaminerFactory m_makeExaminer;
    const ControllerTiming m_timing;

    Stage m_stage;
    std::optional<VivaSession> m_session;
    double m_elapsed = 0;
    QString m_examinerNotes;
    std::optional<QString> m_interjection;
    QString m_statusLine;
    // Why the screen is not recorded in this viva; empty while it is.
    QString m_screenFailure;
    std::optional<QATurn> m_currentTurn;
    QString m_speechFailure;

    SessionStore *m_store = nullptr;
    AppSettings *m_settings = nullptr;
    KnowledgeBase *m_kb = nullptr;
    RubricLibrary *m_rubrics = nullptr;
    // Shared so that a request under way keeps its examiner when a newer viva replaces it.
    std::shared_ptr<VivaExaminer> m_examiner;
    MonotonicTime m_t0;
    QTimer m_ticker;
    QJsonArray m_conversation;
    // The running live-notes loop's token; cancelling it ends the loop and voids its reply.
    std::shared_ptr<CancelToken> m_notesLoop;
    qint64 m_notesCursor = 0;
    double m_lastInterjectionAt = -1000;
    int m_slideCounter = 0;
    qsizetype m_slidesAtTurnStart = 0;
    PanelFactory m_panelFactory;
    std::unique_ptr<PanelControl> m_panel;
    QTimer m_saveTimer;

    // Bumped whenever a viva starts, ends, is abandoned, re-marked or cleared; work that
    // resumes after a wait and finds another generation does nothing more.
    quint64 m_generation = 0;
    // The generation whose end (of the presentation or of the viva) is under way.
    std::optional<quint64> m_endingGeneration;
    bool m_publishedEnding = false;
    // Capture was started and not stopped since; by which generation, for which session.
    bool m_captureRunning = false;
    quint64 m_captureGeneration = 0;
    QUuid m_captureSessionId;
};
