/*
 * Reads a Piper voice's JSON settings into a PiperConfig, refusing what the speech engine could
 * not use, and writes the phoneme table as text. read() goes from the general settings to the
 * phoneme map and throws at the first problem, so a caller gets a complete, checked object or
 * none. tokens() depends on the order in which read() leaves the symbols. PiperSynthesizer
 * compares its result with the stored table byte for byte.
 */
#include "piperconfig.h"

#include "modelerror.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Settings files are a few kilobytes; the phoneme map is the biggest part.
constexpr qint64 sizeLimit = 4 << 20;

// Builds the error without throwing it. The second argument finishes the sentence, so it starts
// with a verb, as in "is missing".
ModelError unusable(const QString &file, const char *why)
{
    return ModelError(QStringLiteral("The voice's settings file %1 %2.")
                          .arg(file, QLatin1String(why))
                          .toStdString());
}

} // namespace

PiperConfig PiperConfig::read(const QString &path)
{
    const QString file = QFileInfo(path).fileName();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw unusable(file, "is missing");
    // Checked before readAll(), so that an oversized file is not loaded into memory.
    if (in.size() > sizeLimit)
        throw unusable(file, "is not a Piper voice's");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw unusable(file, "is damaged");
    const QJsonObject root = document.object();

    PiperConfig config;
    const QJsonObject audio = root.value(u"audio").toObject();
    config.sampleRate = audio.value(u"sample_rate").toInt(0);
    config.quality = audio.value(u"quality").toString();
    // A missing audio section, or a rate that is not a number, has become 0 by now and is refused
    // here too. Both limits are themselves allowed.
    if (config.sampleRate < 8000 || config.sampleRate > 48000)
        throw unusable(file, "is not a Piper voice's");
    config.speakers = root.value(u"num_speakers").toInt(1);
    if (config.speakers < 1)
        throw unusable(file, "is not a Piper voice's");

    // Voices phonemized some other way (Piper's "text" voices, for one) would say nonsense.
    const QString phonemeType = root.value(u"phoneme_type").toString(QStringLiteral("espeak"));
    // A file without a phoneme type counts as espeak.
    if (phonemeType != u"espeak")
        throw unusable(file, "describes a voice that Kestova cannot speak with");
    config.espeakVoice = root.value(u"espeak").toObject().value(u"voice").toString();
    static const QRegularExpression voiceName(QStringLiteral("^[A-Za-z0-9_+-]{1,40}$"));
    // A missing voice is an empty string, which fails here because the pattern needs at least one
    // character.
    if (!voiceName.match(config.espeakVoice).hasMatch())
        throw unusable(file, "names no phonemizer voice");

    const QJsonObject language = root.value(u"language").toObject();
    // Turns "en_GB" into "en-GB".
    config.language = language.value(u"code").toString().replace(u'_', u'-');
    config.languageName = language.value(u"name_english").toString(QStringLiteral("English"));
    // Needs the espeak voice read above, which is known not to be empty.
    if (config.language.isEmpty())
        config.language = config.espeakVoice;
    config.name = root.value(u"dataset").toString();
    if (config.name.isEmpty())
        config.name = QStringLiteral("Piper");

    const QJsonObject inference = root.value(u"inference").toObject();
    // The defaults are the member's own initial values, so a setting left out keeps the one given
    // in the header.
    config.noiseScale = float(inference.value(u"noise_scale").toDouble(config.noiseScale));
    config.lengthScale = float(inference.value(u"length_scale").toDouble(config.lengthScale));
    config.noiseWidth = float(inference.value(u"noise_w").toDouble(config.noiseWidth));
    // The synthesizer divides the speed by this, so zero must not pass: speed 1 with a scale of
    // 1.25 gives 0.8.
    if (!(config.lengthScale > 0.1f && config.lengthScale < 10.0f))
        throw unusable(file, "is not a Piper voice's");

    const QJsonObject map = root.value(u"phoneme_id_map").toObject();
    const int symbolCount = root.value(u"num_symbols").toInt(4096);
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Counting whole code points lets a character that takes two UTF-16 units pass as one
        // phoneme.
        const QList<uint> phoneme = it.key().toUcs4();
        const QJsonArray ids = it.value().toArray();
        // sherpa-onnx gives each phoneme one id, and reads one symbol per line.
        if (phoneme.size() != 1 || phoneme.front() == u'\n' || phoneme.front() == u'\r'
            || ids.size() != 1 || !ids.first().isDouble())
            throw unusable(file, "has a phoneme table Kestova cannot read");
        // A number with a fraction gives -1 and is refused below. With 256 symbols, ids 0 to 255
        // pass.
        const int id = ids.first().toInt(-1);
        if (id < 0 || id >= symbolCount)
            throw unusable(file, "has a phoneme table Kestova cannot read");
        config.symbols.append({ char32_t(phoneme.front()), id });
    }
    // The JSON object yields its entries by key, whereas the table is written by id.
    std::sort(config.symbols.begin(), config.symbols.end(),
        [](const Symbol &a, const Symbol &b) { return a.id < b.id; });
    // The padding, start and end symbols that sherpa-onnx puts around every sentence.
    for (const char32_t needed : { U'_', U'^', U'$' }) {
        if (std::none_of(config.symbols.begin(), config.symbols.end(),
                [needed](const Symbol &s) { return s.phoneme == needed; }))
            throw unusable(file, "has a phoneme table Kestova cannot read");
    }
    return config;
}

// Phoneme a with id 14 becomes "a 14". A space as phoneme gives two spaces before its id. Changing
// this format makes tables already on disk fail the synthesizer's comparison.
QByteArray PiperConfig::tokens() const
{
    QByteArray out;
    for (const Symbol &symbol : symbols) {
        const char32_t phoneme[] = { symbol.phoneme };
        // The length is passed because the array has no terminating zero.
        out += QString::fromUcs4(phoneme, 1).toUtf8() + ' ' + QByteArray::number(symbol.id) + '\n';
    }
    return out;
}
