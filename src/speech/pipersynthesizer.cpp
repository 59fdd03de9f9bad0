#include "pipersynthesizer.h"

#include "modelerror.h"
#include "onnxmetadata.h"
#include "sentencesplitter.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

ModelError damaged()
{
    return ModelError("The voice's files are damaged; download the voice again in Settings.");
}

PiperConfig readConfig(const QString &folder)
{
    const QString model = PiperSynthesizer::modelFile(folder);
    if (model.isEmpty())
        throw ModelError("The voice's files are missing; download the voice again in Settings.");
    return PiperConfig::read(model + QStringLiteral(".json"));
}

// sherpa-onnx ends the whole program, rather than report an error, on a VITS model without
// these; a damaged file gets as far as ONNX Runtime, which reports it.
void checkModel(const QString &model)
{
    std::map<std::string, std::string> metadata;
    try {
        metadata = readOnnxMetadata(model);
    } catch (const ModelError &) {
        throw damaged();
    }
    for (const char *key : { "sample_rate", "n_speakers", "language", "comment" }) {
        if (!metadata.count(key))
            throw damaged();
    }
    if (metadata.at("comment").find("piper") == std::string::npos)
        throw damaged();
}

// The phoneme table must be the one the settings file describes: sherpa-onnx would read a
// damaged table as one it can run, and speak nonsense.
void checkTokens(const QString &path, const PiperConfig &config)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != config.tokens())
        throw damaged();
}

// The first clause of a long piece and the rest, or just the piece.
QStringList cutAfterFirstClause(const QString &piece)
{
    if (piece.size() <= PiperSynthesizer::firstPieceLength)
        return { piece };
    const qsizetype from = PiperSynthesizer::firstPieceLength / 3;
    for (qsizetype space = from; space < piece.size() - from; ++space) {
        if (piece[space] == u' ' && SentenceSplitter::endsClause(piece, space))
            return { piece.left(space), piece.mid(space + 1) };
    }
    return { piece };
}

} // namespace

PiperSynthesizer::PiperSynthesizer(const QString &readyFolder, int threads)
    : m_config(readConfig(readyFolder))
    , m_phonemizer(m_config.espeakVoice)
{
    const QString model = modelFile(readyFolder);
    const QString tokens = QDir(readyFolder).filePath(QStringLiteral("tokens.txt"));
    checkModel(model);
    checkTokens(tokens, m_config);
    for (const PiperConfig::Symbol &symbol : std::as_const(m_config.symbols))
        m_known.push_back(symbol.phoneme);
    std::sort(m_known.begin(), m_known.end());

    const QByteArray modelPath = QFile::encodeName(model);
    const QByteArray tokensPath = QFile::encodeName(tokens);
    SherpaOnnxOfflineTtsConfig config;
    std::memset(&config, 0, sizeof config);
    config.model.vits.model = modelPath.constData();
    config.model.vits.tokens = tokensPath.constData();
    config.model.vits.noise_scale = m_config.noiseScale;
    config.model.vits.noise_scale_w = m_config.noiseWidth;
    // The voice's own pace goes into each synthesis's speed instead.
    config.model.vits.length_scale = 1.0f;
    config.model.num_threads = std::max(1, threads);
    config.model.provider = "cpu";
    config.max_num_sentences = 1;
    m_tts = SherpaOnnxCreateOfflineTts(&config);
    if (!m_tts)
        throw damaged();
    m_sampleRate = SherpaOnnxOfflineTtsSampleRate(m_tts);
    // Played at the settings file's rate, the speech would be too high or too low.
    if (m_sampleRate != m_config.sampleRate) {
        SherpaOnnxDestroyOfflineTts(m_tts);
        throw damaged();
    }
}

PiperSynthesizer::~PiperSynthesizer()
{
    SherpaOnnxDestroyOfflineTts(m_tts);
}

std::vector<float> PiperSynthesizer::synthesise(const QString &text, float speed) const
{
    std::u32string phonemes = m_phonemizer.phonemes(text);
    // What the model has no id for would be dropped anyway, with a message on standard error.
    std::erase_if(phonemes,
        [this](char32_t c) { return !std::binary_search(m_known.begin(), m_known.end(), c); });
    while (!phonemes.empty() && phonemes.back() == U' ')
        phonemes.pop_back();
    if (phonemes.empty())
        return {};
    std::vector<std::int32_t> codepoints(phonemes.begin(), phonemes.end());
    const std::int32_t length = std::int32_t(codepoints.size());

    SherpaOnnxGenerationConfig generation;
    std::memset(&generation, 0, sizeof generation);
    generation.sid = 0;
    generation.speed = std::clamp(speed, 0.25f, 4.0f) / m_config.lengthScale;
    generation.silence_scale = 0.2f;
    generation.phoneme_codepoints = codepoints.data();
    generation.phoneme_codepoints_lens = &length;
    generation.phoneme_codepoints_num_sentences = 1;
    // Given phonemes, the text is not read.
    const SherpaOnnxGeneratedAudio *audio
        = SherpaOnnxOfflineTtsGenerateWithConfig(m_tts, "", &generation, nullptr, nullptr);
    if (!audio)
        return {};
    std::vector<float> samples(audio->samples, audio->samples + std::max(0, audio->n));
    SherpaOnnxDestroyOfflineTtsGeneratedAudio(audio);
    return samples;
}

QStringList PiperSynthesizer::pieces(const QString &text)
{
    QStringList result;
    for (const QString &sentence : SentenceSplitter::sentences(text)) {
        for (const QString &part : SentenceSplitter::splitSentence(sentence, maxPieceLength))
            result.append(result.isEmpty() ? cutAfterFirstClause(part) : QStringList { part });
    }
    return result;
}

QString PiperSynthesizer::modelFile(const QString &folder)
{
    const QDir dir(folder);
    const QStringList models = dir.entryList({ QStringLiteral("*.onnx") }, QDir::Files);
    return models.size() == 1 ? dir.filePath(models.first()) : QString();
}
