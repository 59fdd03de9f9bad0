/*
 * Turns text into IPA by cutting it into clauses, having espeak-ng transcribe each one, and
 * putting the punctuation back afterwards. The constructor and phonemes() hold one process-wide
 * mutex while they start the library, select the voice and transcribe. The selected voice is
 * remembered beside the library's own state, and phonemes() selects its voice again because
 * another object may have switched it since construction.
 */
#include "espeakphonemizer.h"

#include "modelerror.h"
#include "sentencesplitter.h"

#include <espeak-ng/speak_lib.h>

#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex &espeakLock()
{
    static std::mutex lock;
    return lock;
}

// Called with espeakLock held. espeak-ng would end the whole program when its data is missing,
// unless told not to.
bool ensureInitialized()
{
    // The static keeps the first outcome, so a failed start is final for the process. On success
    // the call returns the sample rate, hence the test for a positive number.
    static const bool initialized
        = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0;
    return initialized;
}

// Called with espeakLock held.
bool selectVoice(const QByteArray &voice)
{
    static QByteArray selected;
    if (selected == voice)
        return true;
    if (espeak_SetVoiceByName(voice.constData()) != EE_OK)
        return false;
    selected = voice;
    return true;
}

// The space after each mark separates the clause from the next one. The last clause does not come
// through here: its mark is found by sentenceEnd().
QString clausePunctuation(QChar c)
{
    switch (c.unicode()) {
    case u',':
    case u'-':
    case u'\u2014':
    case u'\u2013':
        return QStringLiteral(", ");
    case u';':
        return QStringLiteral("; ");
    case u':':
        return QStringLiteral(": ");
    default:
        return {};
    }
}

QChar sentenceEnd(const QString &text)
{
    // Walks back over spaces, closing quotes and brackets to the mark that ends the sentence: a
    // text ending in no.") gives '.', while one ending in a letter gives a null QChar. An ellipsis
    // counts as a full stop.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'?' || c == u'!' || c == u'.')
            return c;
        if (c == u'\u2026')
            return u'.';
        if (!(c.isSpace() || c == u'"' || c == u'\'' || c == u')' || c == u'\u201d'
                || c == u'\u2019'))
            return {};
    }
    return {};
}

} // namespace

EspeakPhonemizer::EspeakPhonemizer(const QString &voice)
    : m_voice(voice.toUtf8())
{
    const std::lock_guard lock(espeakLock());
    if (!ensureInitialized())
        throw ModelError("The phonemizer espeak-ng could not be started (is espeak-ng-data "
                         "installed?).");
    if (!selectVoice(m_voice))
        throw ModelError(QStringLiteral("The phonemizer espeak-ng has no voice \"%1\".")
                             .arg(voice)
                             .toStdString());
}

std::u32string EspeakPhonemizer::phonemes(const QString &text) const
{
    // The clauses, each with the punctuation Piper puts after it.
    QList<std::pair<QString, QString>> clauses;
    const QString simple = text.simplified();
    qsizetype start = 0;
    for (qsizetype i = 1; i < simple.size(); ++i) {
        // If the space at index 5 of "Well, go on." ends a clause, "Well," is stored with ", " and
        // start moves to 6, past the space. The loop begins at 1 so that simple[i - 1] exists.
        if (simple[i] == u' ' && SentenceSplitter::endsClause(simple, i)) {
            clauses.append({ simple.mid(start, i - start), clausePunctuation(simple[i - 1]) });
            start = i + 1;
        }
    }
    const QChar end = sentenceEnd(simple);
    clauses.append({ simple.mid(start), end.isNull() ? QString() : QString(end) });

    // espeak-ng marks a word it says in another language's voice as "(fr)".
    static const QRegularExpression languageSwitch(QStringLiteral("\\([a-z-]+\\)"));
    QString out;
    const std::lock_guard lock(espeakLock());
    // A failure here gives an empty result, where the constructor throws.
    if (!ensureInitialized() || !selectVoice(m_voice))
        return {};
    for (const auto &[clause, punctuation] : clauses) {
        const QByteArray utf8 = clause.toUtf8();
        const void *cursor = utf8.constData();
        QString said;
        // Each call transcribes one stretch of the text and moves cursor past it, setting it to
        // null at the end. cursor points into utf8, which therefore has to outlive the loop.
        while (cursor) {
            const char *piece
                = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, espeakPHONEMES_IPA);
            if (!piece)
                break;
            const QString phonemes = QString::fromUtf8(piece).trimmed();
            if (phonemes.isEmpty())
                continue;
            if (!said.isEmpty())
                said += u' ';
            said += phonemes;
        }
        said.remove(languageSwitch);
        // A clause that left no phonemes is dropped together with its punctuation, so no stray ",
        // " remains.
        if (said.trimmed().isEmpty())
            continue;
        out += said.trimmed() + punctuation;
    }
    // Trimming removes the space left when the last clause was dropped. Form D then splits a
    // letter such as U+00E7 into "c" and a combining cedilla, each an element of its own in the
    // result.
    const QList<uint> codepoints = out.trimmed().normalized(QString::NormalizationForm_D).toUcs4();
    return std::u32string(codepoints.begin(), codepoints.end());
}
