#include "whisperrecognizer.h"

#include "modelerror.h"
#include "onnxgraph.h"
#include "whispertokenizer.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace {

// Whisper's previous-text context holds half of its 448 positions.
constexpr int maximumPromptTokens = 200;
// Silence the recogniser adds after the audio so that Whisper finds the end of the speech (in
// 10 ms feature frames). Less than its own 10 s keeps short utterances cheap.
constexpr int tailPaddingFrames = 300;
// Silence put before and after each utterance, in samples (0.3 s).
constexpr int silenceAround = 4800;

QString fileIn(const QString &folder, const char *name)
{
    return QDir(folder).filePath(QLatin1String(name));
}

// The encoder with the tokens that start each transcript: the prompt's, behind Whisper's
// "previous text" token. The recogniser reads that start from the encoder's metadata, and a
// metadata entry appended to a model replaces an earlier one of the same key. Kept in the
// cache, one file per model and prompt.
QString encoderWithPrompt(const QString &folder, const QString &prompt)
{
    if (prompt.isEmpty())
        return fileIn(folder, "encoder.onnx");
    const WhisperTokenizer tokenizer(folder);
    QList<int> ids = tokenizer.encode(u' ' + prompt.trimmed());
    if (ids.size() > maximumPromptTokens)
        ids = ids.mid(ids.size() - maximumPromptTokens);
    std::string start = std::to_string(tokenizer.special(QStringLiteral("<|startofprev|>")));
    for (int id : ids)
        start += ',' + std::to_string(id);
    start += ',' + std::to_string(tokenizer.special(QStringLiteral("<|startoftranscript|>")));

    QFile base(fileIn(folder, "encoder.onnx"));
    if (!base.open(QIODevice::ReadOnly))
        throw ModelError("The speech model's files are missing; download it again in Settings.");
    const QByteArray key = QCryptographicHash::hash(
        (QDir(folder).absolutePath() + u'\n' + QString::number(base.size()) + u'\n').toUtf8()
            + start.c_str(),
        QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Kestova/speech-prompts");
    const QString path = cache + u'/' + QString::fromLatin1(key) + QStringLiteral(".onnx");
    if (QFile::exists(path))
        return path;
    QDir().mkpath(cache);
    // Only the latest few prompts are kept: each is a copy of the encoder.
    QDir cacheDir(cache);
    const QFileInfoList old = cacheDir.entryInfoList({ QStringLiteral("*.onnx") }, QDir::Files, QDir::Time);
    for (qsizetype i = 3; i < old.size(); ++i)
        QFile::remove(old.at(i).filePath());

    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    bool written = out.open(QIODevice::WriteOnly);
    while (written && !base.atEnd()) {
        const QByteArray chunk = base.read(8 << 20);
        written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    const QByteArray entry = OnnxGraph::metadataEntry("sot_sequence", start);
    written = written && out.write(entry) == entry.size() && out.commit();
    if (!written) {
        out.cancelWriting();
        // Without room for the prompt, the student's words still come out, only less well.
        return fileIn(folder, "encoder.onnx");
    }
    return path;
}

} // namespace

WhisperRecognizer::WhisperRecognizer(const QString &modelFolder, const QString &prompt, int threads)
    : m_folder(modelFolder)
    , m_prompt(prompt)
{
    if (!isModelFolder(modelFolder))
        throw ModelError("The speech model's files are missing; download it again in Settings.");
    const QByteArray encoder = QFile::encodeName(encoderWithPrompt(modelFolder, prompt));
    const QByteArray decoder = QFile::encodeName(fileIn(modelFolder, "decoder.onnx"));
    const QByteArray tokens = QFile::encodeName(fileIn(modelFolder, "tokens.txt"));

    SherpaOnnxOfflineRecognizerConfig config;
    std::memset(&config, 0, sizeof config);
    config.feat_config.sample_rate = 16000;
    config.feat_config.feature_dim = 80;
    config.model_config.whisper.encoder = encoder.constData();
    config.model_config.whisper.decoder = decoder.constData();
    config.model_config.whisper.language = "en";
    config.model_config.whisper.task = "transcribe";
    config.model_config.whisper.tail_paddings = tailPaddingFrames;
    config.model_config.tokens = tokens.constData();
    config.model_config.num_threads = std::max(1, threads);
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";
    m_recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
    if (!m_recognizer)
        throw ModelError("The speech model could not be loaded; download it again in Settings.");
}

WhisperRecognizer::~WhisperRecognizer()
{
    if (m_recognizer)
        SherpaOnnxDestroyOfflineRecognizer(m_recognizer);
}

QString WhisperRecognizer::recognise(const std::vector<float> &samples) const
{
    if (samples.empty())
        return {};
    // Whisper hears at most 30 s; the segmenter never hands it more. It was trained on speech
    // with room around it: cut close, the larger models stop after a word or say it twice.
    const std::size_t count = std::min<std::size_t>(samples.size(), 16000 * 28);
    std::vector<float> padded(std::size_t(silenceAround), 0.0f);
    padded.insert(padded.end(), samples.begin(), samples.begin() + std::ptrdiff_t(count));
    padded.insert(padded.end(), std::size_t(silenceAround), 0.0f);
    const SherpaOnnxOfflineStream *stream = SherpaOnnxCreateOfflineStream(m_recognizer);
    SherpaOnnxAcceptWaveformOffline(stream, 16000, padded.data(), int32_t(padded.size()));
    SherpaOnnxDecodeOfflineStream(m_recognizer, stream);
    const SherpaOnnxOfflineRecognizerResult *result = SherpaOnnxGetOfflineStreamResult(stream);
    QString text = result && result->text
        ? withPlainFillers(withoutRepeats(QString::fromUtf8(result->text)))
        : QString();
    if (result)
        SherpaOnnxDestroyOfflineRecognizerResult(result);
    SherpaOnnxDestroyOfflineStream(stream);
    return text;
}

QString WhisperRecognizer::promptFor(const QStringList &terms)
{
    QString prompt = QStringLiteral("Um, uh, so, er, I mean, hmm.");
    QStringList kept;
    for (const QString &term : terms) {
        const QString t = term.simplified();
        if (!t.isEmpty() && !kept.contains(t, Qt::CaseInsensitive))
            kept.append(t);
    }
    if (!kept.isEmpty())
        prompt += u' ' + kept.join(QStringLiteral(", ")) + u'.';
    return prompt;
}

QString WhisperRecognizer::withoutRepeats(const QString &text)
{
    QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    auto key = [](const QString &word) {
        QString k;
        for (QChar c : word) {
            if (c.isLetterOrNumber())
                k += c.toLower();
        }
        return k;
    };
    QStringList keys;
    for (const QString &w : std::as_const(words))
        keys.append(key(w));
    // A phrase of three words or more said twice in a row, or a shorter one three times, is a
    // loop: one copy stays.
    bool looped = false;
    bool changed = true;
    while (changed) {
        changed = false;
        for (qsizetype i = 0; i < keys.size() && !changed; ++i) {
            for (qsizetype n = (keys.size() - i) / 2; n >= 1 && !changed; --n) {
                const QStringList unit = keys.mid(i, n);
                qsizetype copies = 1;
                while (i + (copies + 1) * n <= keys.size() && keys.mid(i + copies * n, n) == unit)
                    ++copies;
                if (copies < (n >= 3 ? 2 : 3))
                    continue;
                words.remove(i + n, (copies - 1) * n);
                keys.remove(i + n, (copies - 1) * n);
                changed = looped = true;
            }
        }
    }
    // A last copy cut short: the text ends with words it has said before, four or more (two or
    // more once it looped).
    for (qsizetype n = keys.size() / 2; n >= (looped ? 2 : 4); --n) {
        const qsizetype tail = keys.size() - n;
        bool cutCopy = false;
        for (qsizetype start = 0; start + n <= tail && !cutCopy; ++start)
            cutCopy = keys.mid(start, n) == keys.mid(tail, n);
        if (cutCopy) {
            words.remove(tail, n);
            break;
        }
    }
    return words.join(u' ').trimmed();
}

QString WhisperRecognizer::withPlainFillers(const QString &text)
{
    struct Spelling
    {
        QRegularExpression pattern;
        QString plain;
    };
    static const auto option = QRegularExpression::CaseInsensitiveOption
        | QRegularExpression::UseUnicodePropertiesOption;
    static const Spelling spellings[] = {
        { QRegularExpression(QStringLiteral("\\bu+h*m+\\b"), option), QStringLiteral("um") },
        { QRegularExpression(QStringLiteral("\\bu+h+\\b"), option), QStringLiteral("uh") },
        { QRegularExpression(QStringLiteral("\\be+r+m+\\b"), option), QStringLiteral("erm") },
        { QRegularExpression(QStringLiteral("\\be+r{2,}\\b"), option), QStringLiteral("er") },
        { QRegularExpression(QStringLiteral("\\ba+h{2,}\\b"), option), QStringLiteral("ah") },
    };
    QString out = text;
    for (const Spelling &s : spellings) {
        QString next;
        qsizetype at = 0;
        for (auto it = s.pattern.globalMatch(out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            next += QStringView(out).mid(at, m.capturedStart() - at);
            QString plain = s.plain;
            if (m.captured().front().isUpper())
                plain[0] = plain[0].toUpper();
            next += plain;
            at = m.capturedEnd();
        }
        next += QStringView(out).mid(at);
        out = next;
    }
    return out;
}

bool WhisperRecognizer::isModelFolder(const QString &folder)
{
    for (const char *name : { "encoder.onnx", "decoder.onnx", "tokens.txt", "vocab.json",
             "merges.txt", "added_tokens.json" }) {
        if (!QFileInfo(fileIn(folder, name)).isFile())
            return false;
    }
    return true;
}
