// The examiner's Cori voice: how soon the first piece of a question is ready to play, and the
// real-time factor (seconds of work per second of speech) of a whole reply as the engine makes
// it, piece by piece, beside sherpa-onnx given the same phonemes in one call (the library alone)
// and flite (the system voice), on one and two threads.
// KESTOVA_TEST_MODEL_CACHE keeps the voice (the build folder's "models" under CTest).

#include "espeakphonemizer.h"
#include "neuralmodel.h"
#include "pipersynthesizer.h"
#include "ratioreporter.h"
#include "speechsamples.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <memory>

namespace {

const QString question = QStringLiteral(
    "Thank you. What made you choose a qualitative method for the second study, rather than "
    "the survey you used in the first?");

QString voiceFolder()
{
    static const QString folder = NeuralModel::preparedVoice();
    return folder;
}

PiperSynthesizer &synthesizer(int threads)
{
    static std::map<int, std::unique_ptr<PiperSynthesizer>> loaded;
    std::unique_ptr<PiperSynthesizer> &one = loaded[threads];
    if (!one)
        one = std::make_unique<PiperSynthesizer>(voiceFolder(), threads);
    return *one;
}

void firstPiece(benchmark::State &state)
{
    PiperSynthesizer &voice = synthesizer(int(state.range(0)));
    const QString first = PiperSynthesizer::pieces(question).front();
    double audio = 0;
    for (auto _ : state)
        audio = double(voice.synthesise(first).size()) / voice.sampleRate();
    state.counters["audio_s"] = audio;
}

void wholeReply(benchmark::State &state)
{
    PiperSynthesizer &voice = synthesizer(int(state.range(0)));
    const QStringList pieces = PiperSynthesizer::pieces(SpeechSamples::examinerReply);
    double audio = 0;
    for (auto _ : state) {
        audio = 0;
        for (const QString &piece : pieces)
            audio += double(voice.synthesise(piece).size()) / voice.sampleRate();
    }
    // Seconds of work per second of speech.
    state.counters["rtf"] = benchmark::Counter(
        audio, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["audio_s"] = audio;
}

// The library on its own: the same phonemes, every sentence in one call.
void sherpaDirect(benchmark::State &state)
{
    const int threads = int(state.range(0));
    const QDir folder(voiceFolder());
    const QByteArray model = QFile::encodeName(PiperSynthesizer::modelFile(folder.path()));
    const QByteArray tokens = QFile::encodeName(folder.filePath("tokens.txt"));
    SherpaOnnxOfflineTtsConfig config;
    std::memset(&config, 0, sizeof config);
    config.model.vits.model = model.constData();
    config.model.vits.tokens = tokens.constData();
    config.model.vits.noise_scale = 0.667f;
    config.model.vits.noise_scale_w = 0.8f;
    config.model.vits.length_scale = 1.0f;
    config.model.num_threads = threads;
    config.model.provider = "cpu";
    config.max_num_sentences = 1;
    const SherpaOnnxOfflineTts *tts = SherpaOnnxCreateOfflineTts(&config);
    if (!tts) {
        state.SkipWithError("sherpa-onnx did not load the voice");
        return;
    }
    const EspeakPhonemizer phonemizer(QStringLiteral("en"));
    std::vector<std::int32_t> codepoints;
    std::vector<std::int32_t> lengths;
    for (const QString &piece : PiperSynthesizer::pieces(SpeechSamples::examinerReply)) {
        const std::u32string phonemes = phonemizer.phonemes(piece);
        codepoints.insert(codepoints.end(), phonemes.begin(), phonemes.end());
        lengths.push_back(std::int32_t(phonemes.size()));
    }
    SherpaOnnxGenerationConfig generation;
    std::memset(&generation, 0, sizeof generation);
    generation.speed = 1.0f;
    generation.silence_scale = 0.2f;
    generation.phoneme_codepoints = codepoints.data();
    generation.phoneme_codepoints_lens = lengths.data();
    generation.phoneme_codepoints_num_sentences = std::int32_t(lengths.size());
    double audio = 0;
    for (auto _ : state) {
        const SherpaOnnxGeneratedAudio *out
            = SherpaOnnxOfflineTtsGenerateWithConfig(tts, "", &generation, nullptr, nullptr);
        audio = out ? double(out->n) / out->sample_rate : 0;
        SherpaOnnxDestroyOfflineTtsGeneratedAudio(out);
    }
    SherpaOnnxDestroyOfflineTts(tts);
    state.counters["rtf"] = benchmark::Counter(
        audio, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["audio_s"] = audio;
}

// The system voice's synthesiser, into a file.
void flite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("reply.wav"));
    double audio = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("flite"),
            { QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"),
                SpeechSamples::examinerReply, QStringLiteral("-o"), wav });
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError("flite failed");
            return;
        }
        // 16 kHz, 16-bit, after a 44-byte header.
        audio = double(QFileInfo(wav).size() - 44) / (2 * 16000);
    }
    state.counters["rtf"] = benchmark::Counter(
        audio, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["audio_s"] = audio;
}

void onOneAndTwoThreads(benchmark::internal::Benchmark *spec)
{
    spec->Arg(1)->Arg(2)->ArgName("threads");
}

void inMilliseconds(benchmark::internal::Benchmark *spec)
{
    spec->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(firstPiece)->Apply(onOneAndTwoThreads)->Apply(inMilliseconds);
BENCHMARK(wholeReply)->Apply(onOneAndTwoThreads)->Iterations(1)->Apply(inMilliseconds);
BENCHMARK(sherpaDirect)->Apply(onOneAndTwoThreads)->Iterations(1)->Apply(inMilliseconds);
BENCHMARK(flite)->Iterations(1)->Apply(inMilliseconds);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The engine cuts a text into pieces and makes them one by one: that may cost little more
    // than the library making the same sentences in one call. The first piece of a question is
    // what the student waits for before the first word.
    return runWithRatios(argc, argv,
        { { "a reply piece by piece / sherpa-onnx in one call, 1 thread", "wholeReply/threads:1",
              "sherpaDirect/threads:1", 1.2 },
            { "a reply piece by piece / sherpa-onnx in one call, 2 threads", "wholeReply/threads:2",
                "sherpaDirect/threads:2", 1.2 },
            { "the first piece of a question, 1 thread", "firstPiece/threads:1", {}, 500,
                Comparison::Kind::figure } });
}
