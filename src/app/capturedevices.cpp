/*
 * Joins the real camera, screen, transcriber and speaker to the interfaces the viva controller
 * works with, and looks after what surrounds them: finding devices, choosing the examiner's voice
 * and repairing movies. The adapters hold references to the devices in CaptureDevices, which must
 * therefore outlive whatever controllerDevices() hands out. Speech models come from the shared
 * ModelStore; one that turns out not to load is reported back there as unusable, for the
 * transcriber after a start and for the voice through a callback.
 */
#include "capturedevices.h"

#include "deferredspeechengine.h"
#include "examinervoicechoice.h"
#include "modelstore.h"
#include "movierepair.h"
#include "ownwindows.h"
#include "sessionstore.h"
#include "speechmodelchoice.h"

#include <QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QPromise>
#include <QSettings>

namespace {

// Forwards to a recorder it does not own. The recorder's access result is a type of its own and is
// copied field by field into the interface's.
class CameraAdapter final : public CameraControl
{
public:
    explicit CameraAdapter(CameraRecorder &camera)
        : m_camera(camera)
    { }

    QCoro::Task<Access> requestAccess() override
    {
        const CameraRecorder::Access access = co_await CameraRecorder::requestAccess();
        co_return Access { access.camera, access.mic };
    }
    bool isRunning() const override { return m_camera.isRunning(); }
    void start() override { m_camera.start(); }
    QCoro::Task<std::optional<MonotonicTime>> startRecording(QString file) override
    {
        co_return co_await m_camera.startRecording(std::move(file));
    }
    bool isRecording() const override { return m_camera.isRecording(); }
    QCoro::Task<> stopRecording() override { co_await m_camera.stopRecording(); }

private:
    CameraRecorder &m_camera;
};

class ScreenAdapter final : public ScreenControl
{
public:
    explicit ScreenAdapter(ScreenRecorder &screen)
        : m_screen(screen)
    { }
    // The connection's context is the recorder, not this adapter, so it would outlast the adapter
    // if it were not cut here.
    ~ScreenAdapter() override { QObject::disconnect(m_awaiting); }

    QCoro::Task<std::optional<MonotonicTime>> start(QString file) override
    {
        co_return co_await m_screen.start(std::move(file));
    }
    QCoro::Task<> stop() override { co_await m_screen.stop(); }
    void setOnNewScreen(std::function<void(const QByteArray &jpeg)> callback) override
    {
        m_screen.onNewScreen = std::move(callback);
    }
    void setOnAwaitingChoice(std::function<void(bool)> callback) override
    {
        // Dropping the earlier connection first keeps at most one callback connected; an empty
        // callback just disconnects.
        QObject::disconnect(m_awaiting);
        if (callback)
            m_awaiting = QObject::connect(
                &m_screen, &ScreenRecorder::awaitingChoiceChanged, &m_screen, std::move(callback));
    }

private:
    ScreenRecorder &m_screen;
    QMetaObject::Connection m_awaiting;
};

// Besides forwarding, picks the recogniser at each start and passes on recognition failures.
class TranscriberAdapter final : public TranscriberControl
{
public:
    explicit TranscriberAdapter(Transcriber &transcriber)
        : m_transcriber(transcriber)
    {
        // Connected once for the adapter's life; setOnFailure() only swaps the function called.
        // The lambda uses this while its context is the transcriber, hence the disconnect in the
        // destructor.
        m_failures = QObject::connect(&m_transcriber, &Transcriber::recognitionFailed,
            &m_transcriber, [this](const QString &message) {
                if (m_onFailure)
                    m_onFailure(message);
            });
    }
    ~TranscriberAdapter() override { QObject::disconnect(m_failures); }

    QCoro::Task<bool> requestAccess() override { co_return co_await Transcriber::requestAccess(); }
    QCoro::Task<> start(QString localeID, QStringList contextualStrings, MonotonicTime sessionStart,
        QString materials) override
    {
        // The student's choice of recogniser, once its model is here; PocketSphinx until then,
        // so that a viva never waits on a download.
        const QString engine = SpeechModelChoice::configuredRecognizer();
        // The model has to be set before the transcriber starts. When the choice is not in the
        // catalogue or not ready, the empty values clear a model set for an earlier viva.
        const ModelStore &store = ModelStore::shared();
        const CatalogModel *model = CatalogModel::find(engine);
        if (model && store.isReady(engine))
            m_transcriber.setNeuralModel(store.readyFolder(engine), model->title);
        else
            m_transcriber.setNeuralModel({}, {});
        co_await m_transcriber.start(localeID, contextualStrings, sessionStart, materials);
        // A model the store calls ready that will not load is not ready: the settings say why
        // and offer the download again. PocketSphinx listens meanwhile.
        if (model && !m_transcriber.neuralFailure().isEmpty()) {
            // The engine name was read before the wait, so the mark goes to the model that was
            // tried even if the setting has changed since.
            ModelStore::shared().setUnusable(engine,
                m_transcriber.neuralFailure()
                    + QStringLiteral(" PocketSphinx transcribes what you say meanwhile."));
        }
    }
    QCoro::Task<> flush() override { co_await m_transcriber.flush(); }
    QCoro::Task<> stop() override { co_await m_transcriber.stop(); }
    QString volatileText() const override { return m_transcriber.volatileText(); }
    void setVolatileText(const QString &text) override { m_transcriber.setVolatileText(text); }
    MonotonicTime lastSpeechAt() const override { return m_transcriber.lastSpeechAt(); }
    void setMuted(bool muted) override { m_transcriber.setMuted(muted); }
    float level() const override { return m_transcriber.level(); }
    void setOnFinal(std::function<void(double, double, const QString &)> callback) override
    {
        m_transcriber.onFinal = std::move(callback);
    }
    void setOnFailure(std::function<void(const QString &)> callback) override
    {
        m_onFailure = std::move(callback);
    }

private:
    Transcriber &m_transcriber;
    std::function<void(const QString &)> m_onFailure;
    QMetaObject::Connection m_failures;
};

// Forwards to a speaker it does not own. The callbacks are stored in the speaker itself, so
// setting a new one replaces the last.
class SpeakerAdapter final : public SpeakerControl
{
public:
    explicit SpeakerAdapter(Speaker &speaker)
        : m_speaker(speaker)
    { }

    void speak(const QString &text) override { m_speaker.speak(text); }
    void stop() override { m_speaker.stop(); }
    bool isSpeaking() const override { return m_speaker.isSpeaking(); }
    void setOnSpeakingChanged(std::function<void(bool)> callback) override
    {
        m_speaker.onSpeakingChanged = std::move(callback);
    }
    void setOnFailure(std::function<void(const QString &)> callback) override
    {
        m_speaker.onFailure = std::move(callback);
    }

private:
    Speaker &m_speaker;
};

// The screen-sharing portal's restore token stands for the student's last choice of screen or
// window; kept in the user settings, it spares the chooser at the next viva, also after a restart.
ScreenRecorder::ChoiceStore screenChoiceStore()
{
    // Static, so that both lambdas can use it without capturing it after this function has
    // returned. An empty token removes the entry, and reading a missing entry gives an empty
    // string, so both mean that no choice is stored.
    static const QString key = QStringLiteral("screenCastRestoreToken");
    return { [] { return QSettings().value(key).toString(); },
        [](const QString &token) {
            QSettings settings;
            if (token.isEmpty())
                settings.remove(key);
            else
                settings.setValue(key, token);
        } };
}

// Looks the choice up afresh at each call; chooseVoice() compares the result with m_voiceFolder to
// see whether the voice has to change.
QString chosenVoiceFolder()
{
    return ExaminerVoiceChoice::readyFolder(
        ExaminerVoiceChoice::configuredVoice(), ModelStore::shared());
}

} // namespace

// The cast holds because the speaker has just been given the engine that deferredVoice() made.
// m_speech does not own it and must be updated whenever the speaker gets another.
CaptureDevices::CaptureDevices()
    : speaker(deferredVoice())
    , m_speech(static_cast<DeferredSpeechEngine *>(speaker.engine()))
{
    // X11 cannot leave our windows out of the capture: the recorder blacks them out instead.
    screen.setOwnWindowsProvider(visibleOwnWindows);
    screen.setChoiceStore(screenChoiceStore());
    // A voice downloaded in the settings speaks from the next question on.
    connect(&ModelStore::shared(), &ModelStore::readyChanged, this, [this](const QString &name) {
        // The store announces models by name, so a finished download of anything but the
        // configured voice is ignored here.
        if (name == ExaminerVoiceChoice::configuredVoice())
            chooseVoice();
    });
}

// The choice is read inside the factory, not here, so a voice chosen before the engine is loaded
// is the one used. The factory also records the folder in m_voiceFolder, against which later
// choices are compared.
std::unique_ptr<DeferredSpeechEngine> CaptureDevices::deferredVoice()
{
    return std::make_unique<DeferredSpeechEngine>([this] {
        m_voiceFolder = chosenVoiceFolder();
        std::unique_ptr<SpeechEngine> engine = ExaminerVoiceChoice::engineFor(m_voiceFolder);
        // A voice the store calls ready that will not load is not ready: the settings say why
        // and offer the download again. The system voice speaks meanwhile.
        const QString folder = m_voiceFolder;
        // The folder is captured by value because m_voiceFolder moves on when another voice is
        // chosen.
        ExaminerVoiceChoice::followTrouble(*engine, [folder](const QString &trouble) {
            ModelStore &store = ModelStore::shared();
            const QString voice = ExaminerVoiceChoice::configuredVoice();
            // Trouble counts against the configured voice only if that voice still lives in the
            // folder this engine was made from. A late report from a replaced engine would
            // otherwise mark the new voice unusable.
            if (!trouble.isEmpty() && !folder.isEmpty() && store.readyFolder(voice) == folder)
                store.setUnusable(voice, trouble);
        });
        return engine;
    });
}

// Swaps the engine when the configured voice has changed. Before the first load there is nothing
// to swap, since the factory will read the choice itself.
void CaptureDevices::chooseVoice()
{
    // Each call decides anew, so a swap still waiting is dropped first. If the choice goes from A
    // to B and back to A during one utterance, the second call cancels the swap and returns.
    disconnect(m_voiceWhenSilent);
    if (!m_speech->isLoaded() || chosenVoiceFolder() == m_voiceFolder)
        return;
    // Changing the engine now would cut into the current utterance. The call is repeated when
    // speaking ends, and its first line then removes this connection.
    if (speaker.isSpeaking()) {
        m_voiceWhenSilent = connect(&speaker, &Speaker::isSpeakingChanged, this, [this](bool on) {
            if (!on)
                chooseVoice();
        });
        return;
    }
    std::unique_ptr<DeferredSpeechEngine> engine = deferredVoice();
    engine->load();
    // Taken before the move, which leaves the local pointer null.
    m_speech = engine.get();
    speaker.setEngine(std::move(engine));
}

CaptureDevices::~CaptureDevices() = default;

// Refreshes the camera first, then the screen. Callers that arrive during a search wait for it
// instead of starting a second; a call after it has finished searches again.
QCoro::Task<> CaptureDevices::discover()
{
    if (m_looking.isRunning()) {
        co_await qCoro(m_looking).waitForFinished();
        co_return;
    }
    // This object may be destroyed during either wait, so members are touched afterwards only if
    // the pointer is still set. The promise is a local for the same reason: it can be finished
    // even then, which releases the callers waiting on it.
    const QPointer<CaptureDevices> self(this);
    QPromise<void> looking;
    m_looking = looking.future();
    looking.start();
    co_await camera.refreshDevices();
    if (self)
        co_await screen.refresh();
    looking.finish();
    if (!self || m_devicesKnown)
        co_return;
    // Set before the signal, which is emitted once only, however often discover() runs.
    m_devicesKnown = true;
    Q_EMIT devicesKnownChanged(true);
}

void CaptureDevices::prepareSpeech()
{
    m_speech->load();
}

// Each call makes new adapters around the same four devices.
VivaController::Devices CaptureDevices::controllerDevices()
{
    return { std::make_unique<CameraAdapter>(camera), std::make_unique<ScreenAdapter>(screen),
        std::make_unique<TranscriberAdapter>(transcriber),
        std::make_unique<SpeakerAdapter>(speaker) };
}

// Collects the camera and screen files of all sessions and repairs them in one go. A name such as
// "../other.mkv" is skipped, as is a session's file that was never set.
QCoro::Task<QStringList> CaptureDevices::repairUnfinishedMovies(const SessionStore &store)
{
    QStringList movies;
    for (const VivaSession &session : store.sessions()) {
        const QDir folder(store.folder(session.id));
        for (const std::optional<QString> &file : { session.cameraFile, session.screenFile }) {
            // Only a plain name inside the session's own folder: the file is rewritten.
            if (file && !file->contains(u'/') && *file != u"." && *file != u"..")
                movies.append(folder.filePath(*file));
        }
    }
    // The paths are complete by now, so the store is not used after this wait begins.
    co_return co_await MovieRepair::repairUnfinished(movies);
}
