/*
 * Plays one utterance at a time through QTextToSpeech and reports how it ended. speak() cancels
 * what is playing, records the new id and hands the text over; the engine's state changes then
 * come back through onStateChanged(). A Ready after Speaking starts the post-utterance delay,
 * whose end emits finished, while stopSpeaking() and fail() emit cancelled. These paths clear
 * m_current before they emit, so an utterance gets one closing signal at most.
 */
#include "qtspeechengine.h"

#include <QTextToSpeech>

#include <algorithm>

namespace {

QString languageCode(const QLocale &locale)
{
    // QLocale writes "en_GB"; voices are compared by the hyphenated form, "en-GB".
    return locale.name().replace(u'_', u'-');
}

std::unique_ptr<QTextToSpeech> makeEngine(const QString &configured)
{
    QString name = configured.trimmed();
    // A name of blanks alone counts as not given, here and in the environment variable.
    if (name.isEmpty())
        name = qEnvironmentVariable("KESTOVA_TTS_ENGINE").trimmed();
    // A named engine is not checked against the available ones; the constructor sees from its
    // state whether it came up.
    if (!name.isEmpty())
        return std::make_unique<QTextToSpeech>(name);

    const QStringList available = QTextToSpeech::availableEngines();
    // speech-dispatcher has the better voices; without a daemon or output module it is in
    // error (or, worse, claims to speak and never finishes), so fall back to flite then.
    if (available.contains(QLatin1String("speechd"))) {
        auto speechd = std::make_unique<QTextToSpeech>(QStringLiteral("speechd"));
        if (speechd->state() != QTextToSpeech::Error)
            return speechd;
    }
    if (available.contains(QLatin1String("flite")))
        return std::make_unique<QTextToSpeech>(QStringLiteral("flite"));
    return std::make_unique<QTextToSpeech>();
}

// QTextToSpeech's rate runs from -1 to 1 with 0 normal.
double qtRate(double rate)
{
    // The middle of the 0 to 1 scale is normal speed: 0.5 gives 0, 0.75 gives 0.5, and 1.2 gives
    // 1.4, clamped to 1.
    return std::clamp((rate - 0.5) * 2.0, -1.0, 1.0);
}

} // namespace

QtSpeechEngine::QtSpeechEngine(const QString &engineName, QObject *parent)
    : SpeechEngine(parent)
    , m_tts(makeEngine(engineName))
{
    m_postDelay.setSingleShot(true);
    connect(&m_postDelay, &QTimer::timeout, this, &QtSpeechEngine::finishCurrent);
    connect(m_tts.get(), &QTextToSpeech::stateChanged, this,
        [this](QTextToSpeech::State state) { onStateChanged(state); });
    connect(m_tts.get(), &QTextToSpeech::errorOccurred, this,
        [this](QTextToSpeech::ErrorReason, const QString &text) { fail(text); });
    // A broken engine lists no voices, and speak() cancels every utterance with this error.
    if (m_tts->state() == QTextToSpeech::Error || m_tts->engine().isEmpty()) {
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
    // Disconnected first, so that the stop below cannot call back into a half-destroyed object. No
    // cancelled is emitted here.
    m_tts->disconnect(this);
    if (m_current)
        m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
}

QString QtSpeechEngine::engineName() const
{
    return m_tts->engine();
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
            // A voice without a language of its own takes the locale it was listed under, so under
            // en_GB it becomes "en-GB".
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
        // The whole code must match, apart from case: "en-gb" finds "en-GB", but "en" does not.
        // The first voice listed wins.
        if (installed.voice.language.compare(language, Qt::CaseInsensitive) == 0)
            return installed.voice;
    }
    return std::nullopt;
}

void QtSpeechEngine::speak(quint64 id, const Utterance &utterance)
{
    stopSpeaking();
    // Ids must not be 0, which stands for no utterance: its state changes would be ignored.
    m_current = id;
    m_started = false;
    if (m_broken) {
        // Emits cancelled before speak() returns. The reason equals m_error, so no second warning
        // is logged.
        fail(m_error);
        return;
    }
    if (utterance.voice) {
        const auto it = std::find_if(m_installed.begin(), m_installed.end(),
            [&](const Installed &i) { return i.voice == *utterance.voice; });
        if (it != m_installed.end()) {
            // The locale goes before the voice, since Qt offers voices per locale. A voice that is
            // not installed leaves the engine's present one in use.
            if (m_tts->locale() != it->locale)
                m_tts->setLocale(it->locale);
            m_tts->setVoice(it->qvoice);
        }
    }
    m_tts->setRate(qtRate(utterance.rate));
    m_postDelay.setInterval(utterance.postUtteranceDelay);
    m_tts->say(utterance.text);
}

void QtSpeechEngine::stopSpeaking()
{
    if (!m_current)
        return;
    // Cleared before the stop, so that a state change it causes finds no utterance and cannot end
    // this one twice.
    const quint64 id = std::exchange(m_current, 0);
    m_postDelay.stop();
    m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
    Q_EMIT cancelled(id);
}

void QtSpeechEngine::onStateChanged(int state)
{
    if (!m_current)
        return;
    switch (state) {
    case QTextToSpeech::Speaking:
        m_started = true;
        break;
    // A further Ready while the delay runs is ignored and does not prolong it.
    case QTextToSpeech::Ready:
        // A Ready before this utterance started speaking belongs to the one it cut off.
        if (m_started && !m_postDelay.isActive())
            m_postDelay.start();
        break;
    case QTextToSpeech::Error:
        fail(m_tts->errorString());
        break;
    default:
        break;
    }
}

void QtSpeechEngine::fail(const QString &reason)
{
    // The same failure can arrive both as a state change and as errorOccurred; it is logged once,
    // and the second call finds m_current already 0.
    if (!reason.isEmpty() && reason != m_error) {
        m_error = reason;
        qWarning("Speech output failed: %s", qPrintable(reason));
    }
    if (!m_current)
        return;
    const quint64 id = std::exchange(m_current, 0);
    m_postDelay.stop();
    Q_EMIT cancelled(id);
}

void QtSpeechEngine::finishCurrent()
{
    if (!m_current)
        return;
    // The id is taken out before the signal goes, so a slot that calls speak() finds the engine
    // idle and cancels nothing.
    Q_EMIT finished(std::exchange(m_current, 0));
}
