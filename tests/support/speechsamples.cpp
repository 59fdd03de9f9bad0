/*
 * Makes test recordings by running flite and sox as child processes, measures where the voice lies
 * in them, and scores recognised text against expected text. Synthesised, converted and joined
 * clips end in describe, which reads the finished file back through readWav, so their durations
 * come from the samples on disk. A tool that fails surfaces as std::runtime_error from run, while
 * readWav reports trouble as an empty vector that its callers must check. The scoring functions
 * split both texts with the same words function.
 */
#include "speechsamples.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace SpeechSamples {

namespace {

// Used both as sox's output rate and to turn sample counts into seconds, so the two cannot drift
// apart.
constexpr int rate = 16000;

void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Puts the tool's error messages into readAll, and so into the exception text below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        throw std::runtime_error(
            QStringLiteral("%1 %2 failed: %3")
                .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAll()))
                .toStdString());
    }
}

// Measures the file in 160-sample frames. If the first loud frame starts at sample 8000 and the
// last one ends at 40000, the voice runs from 0.5 s to 2.5 s.
Clip describe(const QString &path, const QString &text)
{
    const std::vector<std::int16_t> samples = readWav(path);
    if (samples.empty())
        throw std::runtime_error(("no samples in " + path).toStdString());
    Clip clip;
    clip.path = path;
    clip.text = text;
    clip.duration = double(samples.size()) / rate;
    // The voice: 10 ms frames whose peak passes about -36 dBFS.
    constexpr int frame = rate / 100;
    // -1 stands for no loud frame yet, because 0 is a valid start.
    qsizetype first = -1;
    qsizetype last = -1;
    for (std::size_t i = 0; i < samples.size(); i += frame) {
        int peak = 0;
        // The last frame may be shorter than 160 samples, hence the min. Widening to int before
        // abs matters for -32768, whose positive value does not fit in 16 bits.
        for (std::size_t j = i; j < std::min(samples.size(), i + frame); ++j)
            peak = std::max(peak, std::abs(int(samples[j])));
        if (peak > 500) {
            if (first < 0)
                first = qsizetype(i);
            // The end is exclusive and moves on with each loud frame, so pauses inside the speech
            // stay within the span.
            last = qsizetype(std::min(samples.size(), i + frame));
        }
    }
    // A recording with no loud frame gets an empty span at 0, while its duration is kept.
    clip.speechStart = first < 0 ? 0 : double(first) / rate;
    clip.speechEnd = last < 0 ? 0 : double(last) / rate;
    return clip;
}

} // namespace

QStringList missingTools()
{
    QStringList missing;
    for (const char *tool : { "flite", "sox" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    return missing;
}

Clip synthesise(const QString &dir, const QString &name, const QString &text)
{
    // sox reads one file while it writes the other, so flite's output needs a name of its own.
    const QString raw = QDir(dir).filePath(name + QStringLiteral(".flite.wav"));
    const QString path = QDir(dir).filePath(name + QStringLiteral(".wav"));
    run(QStringLiteral("flite"),
        { QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text,
            QStringLiteral("-o"), raw });
    // flite's slt voice is 16 kHz mono already; sox makes sure of the format.
    run(QStringLiteral("sox"),
        { raw, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
            QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path });
    return describe(path, text);
}

// The spoken clip moves back by the leading silence: 2 s of speech becomes a 3.5 s file, with its
// speech span 0.5 s later than in the unpadded one.
Clip synthesisePadded(const QString &dir, const QString &name, const QString &text)
{
    const Clip spoken = synthesise(dir, name + QStringLiteral("-unpadded"), text);
    return compose(dir, name, { spoken }, { 0.5 }, 1.0);
}

bool play(const QString &wav)
{
    QProcess player;
    player.start(QStringLiteral("paplay"), { wav });
    if (!player.waitForStarted(5000))
        return false;
    // qWaitFor keeps the event loop turning during playback, so code under test in the same thread
    // can go on listening. It gives up after 30 seconds.
    return QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 30000)
        && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

Clip fromRaw(const QString &dir, const QString &name, const QString &rawPath, const QString &text)
{
    const QString path = QDir(dir).filePath(name + QStringLiteral(".wav"));
    // Raw audio has no header, so rate, encoding, width and channel count must be given before the
    // input name.
    run(QStringLiteral("sox"),
        { QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QString::number(rate),
            QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"),
            QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"), rawPath, path });
    return describe(path, text);
}

Clip compose(const QString &dir, const QString &name, const QList<Clip> &clips,
    const QList<double> &gapsBefore, double tail, QList<double> *offsets)
{
    QStringList padded;
    QStringList texts;
    QList<double> starts;
    double position = 0;
    double speechStart = -1;
    double speechEnd = 0;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        // Clips beyond the end of gapsBefore follow with no silence.
        const double before = i < gapsBefore.size() ? gapsBefore[i] : 0.0;
        const double after = i + 1 == clips.size() ? tail : 0.0;
        const QString piece = QDir(dir).filePath(QStringLiteral("%1.part%2.wav").arg(name).arg(i));
        // pad writes exact zeros.
        run(QStringLiteral("sox"),
            { clips[i].path, piece, QStringLiteral("pad"), QString::number(before),
                QString::number(after) });
        padded << piece;
        texts << clips[i].text;
        // position is moved past the gap before the start is recorded, and past the clip itself
        // only after its speech span has been shifted by that start.
        position += before;
        starts << position;
        if (speechStart < 0)
            speechStart = position + clips[i].speechStart;
        // Overwritten on each pass, so the last clip decides where the speech ends.
        speechEnd = position + clips[i].speechEnd;
        position += clips[i].duration;
    }
    const QString path = QDir(dir).filePath(name + QStringLiteral(".wav"));
    if (padded.size() == 1)
        QFile::copy(padded.front(), path);
    else
        run(QStringLiteral("sox"), padded << path);
    Clip result = describe(path, texts.join(u' '));
    // Replaces the span describe measured with the one summed from the clips, so a span set by
    // other means, such as librivoxClips' whole-length one, survives the join.
    result.speechStart = speechStart;
    result.speechEnd = speechEnd;
    if (offsets)
        *offsets = starts;
    return result;
}

std::vector<float> resampled(const std::vector<float> &samples, int from)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for resampling");
    QFile in(dir.filePath(QStringLiteral("in.f32")));
    const qint64 bytes = qint64(samples.size() * sizeof(float));
    if (!in.open(QIODevice::WriteOnly)
        || in.write(reinterpret_cast<const char *>(samples.data()), bytes) != bytes)
        throw std::runtime_error("cannot write the samples to resample");
    // Closing flushes the buffered samples, which sox needs to find in the file.
    in.close();
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    run(QStringLiteral("sox"),
        { QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QString::number(from),
            QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"),
            QStringLiteral("32"), QStringLiteral("-c"), QStringLiteral("1"), in.fileName(),
            QStringLiteral("-r"), QString::number(rate), QStringLiteral("-e"),
            QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"), out });
    std::vector<float> result;
    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
    for (const std::int16_t sample : readWav(out))
        result.push_back(float(sample) / 32768.0f);
    return result;
}

// Walks the RIFF chunks until "data". The format chunk is passed over unread, so the caller must
// know that the file is 16-bit mono.
std::vector<std::int16_t> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (id == "data") {
            // The size in the header is capped at the bytes really present, and halving drops an
            // odd last byte.
            const qsizetype count = std::min<qsizetype>(size, bytes.size() - at - 8) / 2;
            std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
            for (qsizetype i = 0; i < count; ++i)
                samples[std::size_t(i)]
                    = qFromLittleEndian<qint16>(bytes.constData() + at + 8 + 2 * i);
            return samples;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

QStringList words(const QString &text)
{
    // The apostrophe counts as part of a word and the hyphen does not: "Well-known, don't" gives
    // well, known, don't.
    static const QRegularExpression separators(
        QStringLiteral("[^\\w']+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// Order is ignored. With "the cat the dog" expected and "the dog" heard, the second "the" finds
// the pool already without one, so the result is 2.
int wordOverlap(const QString &expected, const QString &actual)
{
    QStringList pool = words(actual);
    int matched = 0;
    for (const QString &word : words(expected)) {
        if (const qsizetype at = pool.indexOf(word); at >= 0) {
            pool.removeAt(at);
            ++matched;
        }
    }
    return matched;
}

double overlapShare(const QString &expected, const QString &actual)
{
    const qsizetype count = words(expected).size();
    return count == 0 ? 0 : double(wordOverlap(expected, actual)) / double(count);
}

QString librivoxText(const QString &name)
{
    QFile file(QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/transcription"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.contains(name)) {
            // The words stand before the first bracket; the sentence marks are then removed and
            // the spaces tidied.
            QString text = line.section(u'(', 0, 0);
            text.remove(QStringLiteral("<s>")).remove(QStringLiteral("</s>"));
            return text.simplified();
        }
    }
    return {};
}

QList<Clip> librivoxClips()
{
    QList<Clip> clips;
    for (const char *id : { "0870", "0880", "0890", "0920", "0930" }) {
        const QString name = QStringLiteral("sense_and_sensibility_01_austen_64kb-%1").arg(id);
        Clip clip;
        clip.path = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/") + name
            + QStringLiteral(".wav");
        clip.text = librivoxText(name);
        clip.duration = double(readWav(clip.path).size()) / 16000.0;
        if (clip.text.isEmpty() || clip.duration <= 0)
            throw std::runtime_error(("pocketsphinx-testdata lacks " + name).toStdString());
        // The whole recording counts as speech: speechStart keeps its default of 0 and no level is
        // measured.
        clip.speechEnd = clip.duration;
        clips << clip;
    }
    return clips;
}

// Edit distance with two rows instead of a full table. For "a b c" against "a x c d" it is one
// substitution and one insertion, so 2 / 3. Many extra words can push the rate above 1.
double wordErrorRate(const QString &reference, const QString &hypothesis)
{
    const QStringList ref = words(reference);
    const QStringList hyp = words(hypothesis);
    std::vector<int> previous(std::size_t(hyp.size()) + 1);
    std::vector<int> current(previous.size());
    // Against an empty reference, j heard words cost j insertions.
    for (std::size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const int substitution = previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            // The three candidates are a match or substitution, a reference word left out, and an
            // extra heard word.
            current[j] = std::min({ substitution, previous[j] + 1, current[j - 1] + 1 });
        }
        // After the swap the newest row is in previous, which is why the result is read from
        // there.
        previous.swap(current);
    }
    return ref.isEmpty() ? 0.0 : double(previous.back()) / double(ref.size());
}

} // namespace SpeechSamples
