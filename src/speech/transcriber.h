#pragma once

#include "microphonepipeline.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class SpeechDecoder;
class WhisperRecognizer;

// Live on-device speech recognition of the microphone: with a neural (Whisper) model once one is
// set and loads, else with PocketSphinx and its en-US model.
// The microphone is a GStreamer source (the sound server's default source unless configured)
// converted to 16 kHz mono; recognition runs on a thread of its own and every result reaches the
// main thread queued. Speech is cut into utterances where the voice stops; each utterance's final
// text goes to onFinal with its start and end on the session clock.
//
// All times are moments of std::chrono::steady_clock, the application's one monotonic clock
// (the same clock as QElapsedTimer on Linux). Session seconds count from the sessionStart
// given to start().
class Transcriber : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QString volatileText READ volatileText WRITE setVolatileText NOTIFY volatileTextChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)

public:
    using Clock = std::chrono::steady_clock;

    // Error code of CaptureError when the locale or its speech model is not available.
    static constexpr int unsupportedLocaleCode = 2;

    explicit Transcriber(QObject *parent = nullptr);
    ~Transcriber() override;

    // True when the speech model's files are installed. Never fails.
    static QCoro::Task<bool> requestAccess();
    // The model folder: KESTOVA_SPEECH_MODEL when set, else the installed en-US model.
    static QString modelFolder();

    // Starts recognition. English locales ("en", "en-GB", "en_US", ...) use the en-US model; any
    // other locale, or a missing model, fails with CaptureError code 2 "Speech recognition does
    // not support <localeID>.". Words of contextualStrings and of materials (the student's
    // materials) that the model's dictionary lacks are added where a pronunciation can be built,
    // and recognition leans towards the materials' wording; with empty materials it is the
    // stock model's. The model is prepared off the main thread; one prepared for the same
    // materials by an earlier start is reused. Whatever an earlier start left running is torn
    // down first. Throws CaptureError (what() is the description) when recognition cannot start.
    QCoro::Task<> start(const QString &localeID, const QStringList &contextualStrings,
        Clock::time_point sessionStart, const QString &materials = QString());
    // Ends the current utterance (its final reaches onFinal), then waits flushWait(). Never fails.
    QCoro::Task<> flush();
    // Stops the microphone, finalises the current utterance, waits stopWait() for the last
    // results, then drops any later ones. Never fails.
    QCoro::Task<> stop();

    QString volatileText() const { return m_volatileText; }
    // The controller clears it when a question opens.
    void setVolatileText(const QString &text);
    QString status() const { return m_status; }
    // Microphone level 0..1 of the latest buffer: min(1, 8 * rms), measured muted or not.
    float level() const { return m_level; }
    bool isRunning() const { return m_running; }
    // While muted the microphone's audio is replaced by silence, so nothing is recognised and
    // the times of later speech stay on the session clock.
    bool muted() const { return m_muted.load(); }
    void setMuted(bool muted);

    // The moment of the last volatile change or non-empty final result.
    Clock::time_point lastSpeechAt() const { return m_lastSpeechAt; }
    // The moment the first sample of the current (or last) run was captured (until it arrives,
    // the moment the microphone was started), as the microphone's buffers tell it (see
    // MicrophonePipeline::captureStart(): a live source's settles over its first buffers);
    // recognition times are measured from it.
    Clock::time_point audioStart() const { return m_audioStart; }
    // The sessionStart of the current (or last) start.
    Clock::time_point sessionStart() const { return m_t0; }

    // The neural model to recognise with from the next start: the folder of a prepared Whisper
    // model and its name for people ("Whisper base"); an empty folder means PocketSphinx. A
    // model that cannot be loaded leaves PocketSphinx in its place, and the status says why.
    void setNeuralModel(const QString &folder, const QString &title);
    QString neuralModelFolder() const { return m_neuralFolder; }
    // True while the current run recognises with the neural model.
    bool usesNeuralModel() const { return m_usingNeural; }
    // Why the last start could not use the neural model it was given; empty when it could, or
    // when it was given none.
    QString neuralFailure() const { return m_neuralFailure; }
    // How often the unfinished text is recognised again while the student speaks (neural).
    std::chrono::milliseconds volatileInterval() const { return m_volatileInterval; }
    void setVolatileInterval(std::chrono::milliseconds interval) { m_volatileInterval = interval; }
    // The quiet that ends an utterance for the neural model.
    std::chrono::milliseconds endOfSpeech() const { return m_endOfSpeech; }
    void setEndOfSpeech(std::chrono::milliseconds quiet) { m_endOfSpeech = quiet; }

    // Receives every non-empty final result: start and end in session seconds, and the text.
    std::function<void(double start, double end, const QString &text)> onFinal;

    // Seams and tuning. The source is a GStreamer launch description ending in the audio source;
    // blank means MicrophonePipeline::sourceDescription()'s choice.
    void setSourceDescription(const QString &description)
    {
        m_sourceDescription = description;
        m_sourceFile.clear();
    }
    // A sound file (anything GStreamer decodes) instead of the microphone.
    void setSourceFile(const QString &path)
    {
        m_sourceDescription = MicrophonePipeline::fileSourceDescription();
        m_sourceFile = path;
    }
    std::chrono::milliseconds flushWait() const { return m_flushWait; }
    void setFlushWait(std::chrono::milliseconds wait) { m_flushWait = wait; }
    std::chrono::milliseconds stopWait() const { return m_stopWait; }
    void setStopWait(std::chrono::milliseconds wait) { m_stopWait = wait; }
    // Longest utterance: speech that goes on longer is finalised at its next short quiet gap
    // (150 ms), or cutGrace() later wherever it is.
    std::chrono::milliseconds maxUtterance() const { return m_maxUtterance; }
    void setMaxUtterance(std::chrono::milliseconds length) { m_maxUtterance = length; }
    std::chrono::milliseconds cutGrace() const { return m_cutGrace; }
    void setCutGrace(std::chrono::milliseconds grace) { m_cutGrace = grace; }

Q_SIGNALS:
    void volatileTextChanged(const QString &text);
    void statusChanged(const QString &status);
    void levelChanged(float level);
    void isRunningChanged(bool running);
    void mutedChanged(bool muted);
    // Recognition failed after a successful start; message is the new status ("Transcription
    // error: " and the reason). Nothing more is recognised until the next start.
    void recognitionFailed(const QString &message);
    // The source ran out of audio (a file source); the last final has been delivered.
    void audioEnded();

private:
    struct Run;
    struct Events;
    struct Listener;

    void tearDown();
    Events eventsFor(quint64 generation);
    static void listen(Run &run, const Events &events, const Listener &listener, bool feeding);
    static void decode(Run &run, const Events &events);
    static void decodeNeural(Run &run, const Events &events);

    void setStatus(const QString &status);
    void setRunning(bool running);
    void setLevel(float level);
    void applyVolatile(const QString &text);
    void applyFinal(double start, double end, const QString &text);
    void applyFailure(const QString &reason);

    QString m_volatileText;
    QString m_status;
    float m_level = 0;
    bool m_running = false;
    std::atomic<bool> m_muted { false };
    Clock::time_point m_t0;
    Clock::time_point m_audioStart;
    Clock::time_point m_lastSpeechAt;

    QString m_sourceDescription;
    QString m_sourceFile;
    std::chrono::milliseconds m_flushWait { 700 };
    std::chrono::milliseconds m_stopWait { 500 };
    std::chrono::milliseconds m_maxUtterance { 20000 };
    std::chrono::milliseconds m_cutGrace { 3000 };

    QString m_neuralFolder;
    QString m_neuralTitle;
    bool m_usingNeural = false;
    QString m_neuralFailure;
    std::chrono::milliseconds m_volatileInterval { 1000 };
    std::chrono::milliseconds m_endOfSpeech { 450 };
    std::shared_ptr<WhisperRecognizer> m_whisper; // reused while folder and prompt stay the same

    std::shared_ptr<SpeechDecoder> m_decoder;
    QString m_decoderMaterials; // what m_decoder was biased towards
    std::shared_ptr<Run> m_run;
    // Results of a run carry its generation; those of an older one are dropped.
    quint64 m_generation = 0;
    // A start still loading the model gives up when this moves on.
    quint64 m_startAttempt = 0;
};
