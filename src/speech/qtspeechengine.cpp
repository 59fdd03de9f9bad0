#include "qtspeechengine.h"

#include "sentencesplitter.h"
#include "speechcommandgate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QTextToSpeech>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds audioDrain { 300 };

QString languageCode(const QLocale &locale)
{
    return locale.name().replace(u'_', u'-');
}

// One QTextToSpeech per engine name for the life of the application. Qt 6.4's flite engine
// frees its voices when one of its instances goes away, under any other instance still using
// them, and it can crash when it is destroyed while audio is winding down.
QHash<QString, QPointer<QTextToSpeech>> &sharedEngines()
{
    static QHash<QString, QPointer<QTextToSpeech>> engines;
    return engines;
}

QTextToSpeech *sharedEngine(const QString &name)
{
    QPointer<QTextToSpeech> &engine = sharedEngines()[name];
    if (!engine) {
        engine = name.isEmpty() ? new QTextToSpeech(QCoreApplication::instance())
                                : new QTextToSpeech(name, QCoreApplication::instance());
        // Before any engine connects to it: the gate learns of each state change first.
        SpeechCommandGate::of(engine);
    }
    return engine;
}

// Turns the event loop until `done` holds, checked whenever one of the engines changes state or
// its gate goes idle, or until `limit` has passed. Sleeps in between: on a busy machine the
// engines' synthesis threads need the processor.
template <typename Done>
void waitUntil(
    const QList<QPointer<QTextToSpeech>> &engines, Done done, std::chrono::milliseconds limit)
{
    if (done())
        return;
    QEventLoop loop;
    auto check = [&] {
        if (done())
            loop.quit();
    };
    for (const QPointer<QTextToSpeech> &engine : engines) {
        if (!engine)
            continue;
        QObject::connect(engine, &QTextToSpeech::stateChanged, &loop, check, Qt::QueuedConnection);
        QObject::connect(SpeechCommandGate::of(engine), &SpeechCommandGate::idle, &loop, check,
            Qt::QueuedConnection);
    }
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

QTextToSpeech *chooseEngine(const QString &configured)
{
    QString name = configured.trimmed();
    if (name.isEmpty())
        name = qEnvironmentVariable("KESTOVA_TTS_ENGINE").trimmed();
    if (!name.isEmpty())
        return sharedEngine(name);

    const QStringList available = QTextToSpeech::availableEngines();
    // speech-dispatcher has the better voices; without a daemon or output module it is in
    // error, or claims to speak without a sound and never finishes: fall back to flite then.
    // The probe is asked once per process.
    if (available.contains(QLatin1String("speechd"))) {
        static const bool speechdPlays = [] {
            const QString speechd = QStringLiteral("speechd");
            // Without an output module it has no voices, and after its first error it may
            // report an utterance as spoken although nothing was heard.
            QTextToSpeech *engine = sharedEngine(speechd);
            return engine->state() != QTextToSpeech::Error && !engine->availableVoices().isEmpty()
                && QtSpeechEngine::playsThrough(speechd);
        }();
        if (speechdPlays)
            return sharedEngine(QStringLiteral("speechd"));
    }
    if (available.contains(QLatin1String("flite")))
        return sharedEngine(QStringLiteral("flite"));
    return sharedEngine(QString());
}

// QTextToSpeech's rate runs from -1 to 1 with 0 normal.
double qtRate(double rate)
{
    return std::clamp((rate - 0.5) * 2.0, -1.0, 1.0);
}

} // namespace

QStringList QtSpeechEngine::pieces(const QString &text, qsizetype limit)
{
    QStringList result;
    QString piece;
    for (const QString &sentence : SentenceSplitter::sentences(text)) {
        for (const QString &part : SentenceSplitter::splitSentence(sentence, limit)) {
            if (piece.isEmpty()) {
                piece = part;
            } else if (piece.size() + 1 + part.size() <= limit) {
                piece += u' ';
                piece += part;
            } else {
                result.append(piece);
                piece = part;
            }
        }
    }
    if (!piece.isEmpty())
        result.append(piece);
    return result;
}

bool QtSpeechEngine::playsThrough(const QString &engineName, std::chrono::milliseconds limit)
{
    QTextToSpeech *tts = sharedEngine(engineName);
    SpeechCommandGate *gate = SpeechCommandGate::of(tts);
    if (tts->engine().isEmpty() || !gate->isIdle())
        return false;
    QEventLoop loop;
    bool speaking = false;
    bool done = false;
    bool finished = false;
    QObject::connect(tts, &QTextToSpeech::stateChanged, &loop, [&](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Speaking) {
            speaking = true;
        } else if (state == QTextToSpeech::Error || (speaking && state == QTextToSpeech::Ready)) {
            finished = state == QTextToSpeech::Ready;
            done = true;
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    const double volume = tts->volume();
    tts->setVolume(0);
    gate->say(QStringLiteral("ok"));
    if (!done) // a quit() before exec() would be lost
        loop.exec();
    if (!finished)
        gate->stop();
    tts->setVolume(volume);
    return finished;
}

QtSpeechEngine::QtSpeechEngine(const QString &engineName, QObject *parent)
    : SpeechEngine(parent)
    , m_tts(chooseEngine(engineName))
    , m_gate(SpeechCommandGate::of(m_tts))
{
    m_postDelay.setSingleShot(true);
    connect(&m_postDelay, &QTimer::timeout, this, &QtSpeechEngine::finishCurrent);
    connect(m_tts, &QTextToSpeech::stateChanged, this,
        [this](QTextToSpeech::State state) { onStateChanged(state); });
    connect(m_tts, &QTextToSpeech::errorOccurred, this,
        [this](QTextToSpeech::ErrorReason reason, const QString &text) {
            onError(int(reason), text);
        });
    m_retryGuard.setSingleShot(true);
    m_retryGuard.setInterval(retryLimit);
    connect(&m_retryGuard, &QTimer::timeout, this, [this] { fail(m_error); });
    m_reasonGuard.setSingleShot(true);
    m_reasonGuard.setInterval(reasonLimit);
    connect(&m_reasonGuard, &QTimer::timeout, this, [this] {
        if (m_current && !m_retrying)
            fail(m_tts ? m_tts->errorString() : QString());
    });
    // The gate is idle again once the engine has taken in what it was told or how it failed: a
    // failed piece is said again then, whether or not the failure destroyed an output (which
    // ends in a ready).
    connect(m_gate, &SpeechCommandGate::idle, this, [this] {
        if (m_waitingForIdle)
            sayWhenIdle();
        else if (m_retrying)
            retry();
    });
    // An engine without an audio device says so at once (and stays so): it is of no use.
    if (m_tts->state() == QTextToSpeech::Error || m_tts->engine().isEmpty()
        || !m_tts->errorString().isEmpty()) {
        m_broken = true;
        m_error = m_tts->errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("No speech engine is available.");
        qWarning(
            "Speech output unavailable (%s): %s", qPrintable(m_tts->engine()), qPrintable(m_error));
        return;
    }
    listVoices();
}

QtSpeechEngine::~QtSpeechEngine()
{
    if (!m_tts)
        return;
    m_tts->disconnect(this);
    if (m_gate) {
        m_gate->disconnect(this);
        m_gate->stop();
    }
}

void QtSpeechEngine::releaseSharedEngines(std::chrono::milliseconds limit)
{
    const QList<QPointer<QTextToSpeech>> engines = sharedEngines().values();
    sharedEngines().clear();
    auto settled = [](const QPointer<QTextToSpeech> &e) {
        return !e
            || (e->state() != QTextToSpeech::Speaking && SpeechCommandGate::of(e)->isSettled());
    };
    for (const QPointer<QTextToSpeech> &engine : engines) {
        if (engine)
            SpeechCommandGate::of(engine)->stop();
    }
    // Qt 6.4's flite engine destroys its audio output on its synthesis thread as that thread
    // ends, and crashes if the output is still playing or a say or stop is still queued for it:
    // each engine goes only once it has answered every command, and then a moment later, as its
    // audio output still drains after it reports being ready.
    waitUntil(
        engines, [&] { return std::all_of(engines.begin(), engines.end(), settled); },
        limit + SpeechCommandGate::stopNotBefore);
    QEventLoop draining;
    QTimer::singleShot(audioDrain, &draining, &QEventLoop::quit);
    draining.exec();
    for (const QPointer<QTextToSpeech> &engine : engines) {
        if (!engine)
            continue;
        if (settled(engine)) {
            delete engine.data();
        } else {
            // Destroyed now it would crash; left to the operating system, it cannot.
            qWarning("Speech output did not stop in time; it is left to end with the program.");
            engine->setParent(nullptr);
        }
    }
}

QString QtSpeechEngine::engineName() const
{
    return m_tts ? m_tts->engine() : QString();
}

void QtSpeechEngine::listVoices()
{
    // Qt lists the voices of the current locale only. Only English voices are ever chosen, and
    // speech-dispatcher knows about a hundred locales: walk the English ones.
    const QLocale original = m_tts->locale();
    for (const QLocale &locale : m_tts->availableLocales()) {
        if (locale.language() != QLocale::English)
            continue;
        m_tts->setLocale(locale);
        for (const QVoice &voice : m_tts->availableVoices()) {
            const QLocale voiceLocale
                = voice.locale().language() == QLocale::AnyLanguage ? locale : voice.locale();
            m_installed.append(
                { Voice { voice.name(), languageCode(voiceLocale) }, locale, voice });
        }
    }
    m_tts->setLocale(original);
}

QList<SpeechEngine::Voice> QtSpeechEngine::voices() const
{
    QList<Voice> result;
    for (const Installed &installed : m_installed)
        result.append(installed.voice);
    return result;
}

std::optional<SpeechEngine::Voice> QtSpeechEngine::voiceForLanguage(const QString &language) const
{
    for (const Installed &installed : m_installed) {
        if (installed.voice.language.compare(language, Qt::CaseInsensitive) == 0)
            return installed.voice;
    }
    return std::nullopt;
}

void QtSpeechEngine::speak(quint64 id, const Utterance &utterance)
{
    stopSpeaking();
    m_current = id;
    m_started = false;
    m_attempt = 0;
    if (m_broken || !m_tts) {
        fail(m_broken ? m_error : QStringLiteral("Speech output was shut down."));
        return;
    }
    if (utterance.voice) {
        const auto it = std::find_if(m_installed.begin(), m_installed.end(),
            [&](const Installed &i) { return i.voice == *utterance.voice; });
        if (it != m_installed.end()) {
            if (m_tts->locale() != it->locale)
                m_tts->setLocale(it->locale);
            m_tts->setVoice(it->qvoice);
        }
    }
    m_pieces = pieces(utterance.text);
    m_piece = 0;
    m_rate = qtRate(utterance.rate);
    m_postDelay.setInterval(utterance.postUtteranceDelay);
    if (m_pieces.isEmpty())
        m_postDelay.start(); // nothing to say
    else
        say();
}

void QtSpeechEngine::say()
{
    m_reasonGuard.stop(); // an earlier piece's
    if (!m_tts || !m_gate) {
        fail(QStringLiteral("Speech output was shut down."));
        return;
    }
    // The engine is still taking in what it was told before (the stop of the utterance this one
    // replaces): this one waits for it.
    if (!m_gate->isIdle()) {
        m_waitingForIdle = true;
        return;
    }
    // Each retry is a little slower, which makes flite cut its audio into other pieces.
    m_tts->setRate(std::clamp(m_rate - retryRateStep * m_attempt, -1.0, 1.0));
    m_gate->say(m_pieces[m_piece]);
}

void QtSpeechEngine::stopSpeaking()
{
    if (!m_current)
        return;
    const quint64 id = std::exchange(m_current, 0);
    m_retrying = false;
    m_retryGuard.stop();
    m_reasonGuard.stop();
    m_waitingForIdle = false;
    m_postDelay.stop();
    if (m_gate)
        m_gate->stop();
    Q_EMIT cancelled(id);
}

void QtSpeechEngine::onStateChanged(int state)
{
    if (!m_current)
        return;
    if (m_waitingForIdle)
        return;
    switch (state) {
    case QTextToSpeech::Speaking:
        if (!m_started)
            m_sinceStarted.start();
        m_started = true;
        break;
    case QTextToSpeech::Ready:
        if (m_retrying) {
            // The gate's idle, which came first, says the piece again.
        } else if (!m_started) {
            // A Ready before this piece started speaking belongs to the utterance it cut off.
        } else if (!saysLastPiece()) {
            // The gate has taken in the ready before this: the next piece may go at once.
            ++m_piece;
            m_attempt = 0;
            m_started = false;
            say();
        } else if (!m_postDelay.isActive()) {
            m_postDelay.start();
        }
        break;
    case QTextToSpeech::Error:
        // The reason follows in errorOccurred. Both are queued from the engine's synthesis
        // thread, one after the other, so on a busy machine the state can be taken in here well
        // before the reason has been sent.
        m_reasonGuard.start();
        break;
    default:
        break;
    }
}

void QtSpeechEngine::sayWhenIdle()
{
    m_waitingForIdle = false;
    if (m_current)
        say();
}

void QtSpeechEngine::retry()
{
    m_retrying = false;
    m_retryGuard.stop();
    ++m_attempt;
    m_started = false;
    say();
}

void QtSpeechEngine::onError(int reason, const QString &text)
{
    m_reasonGuard.stop();
    // Qt 6.4's flite engine fails some utterances as soon as they start playing ("Audio
    // streaming error.": its first piece of audio does not fit the sound server's buffer). Said
    // again at a slightly different rate they play; the failed start was hardly audible. How
    // soon counts from the start of playing, not from the say: on a busy machine synthesis
    // alone can take longer than the window.
    if (m_waitingForIdle)
        return; // the stopped utterance's failure
    const bool early = !m_started || m_sinceStarted.elapsed() < retryWindow.count();
    if (m_current && reason == int(QTextToSpeech::ErrorReason::Playback) && m_attempt < maxRetries
        && early) {
        m_retrying = true;
        m_retryGuard.start();
        if (m_gate && m_gate->isIdle())
            retry();
        return;
    }
    fail(text);
}

void QtSpeechEngine::fail(const QString &reason)
{
    if (!reason.isEmpty() && reason != m_error) {
        m_error = reason;
        qWarning("Speech output failed: %s", qPrintable(reason));
    }
    m_retrying = false;
    m_retryGuard.stop();
    m_reasonGuard.stop();
    if (!m_current)
        return;
    const quint64 id = std::exchange(m_current, 0);
    m_postDelay.stop();
    Q_EMIT failed(id, reason);
    Q_EMIT cancelled(id);
}

void QtSpeechEngine::finishCurrent()
{
    if (!m_current)
        return;
    Q_EMIT finished(std::exchange(m_current, 0));
}
