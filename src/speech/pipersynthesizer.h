#pragma once

#include "espeakphonemizer.h"
#include "piperconfig.h"

#include <QString>
#include <QStringList>

#include <vector>

struct SherpaOnnxOfflineTts;

// One prepared Piper voice (the files preparePiperVoice writes) ready to turn text into speech
// on the CPU through sherpa-onnx. Not thread-safe: one thread synthesises at a time.
class PiperSynthesizer
{
public:
    // Loads the voice in readyFolder, which takes a second or two. Throws ModelError
    // (modelerror.h) when a file is missing or damaged; the files are checked first for what
    // would make sherpa-onnx end the program rather than report an error. `threads` is the
    // number of CPU threads one synthesis may use.
    explicit PiperSynthesizer(const QString &readyFolder, int threads = 2);
    ~PiperSynthesizer();
    PiperSynthesizer(const PiperSynthesizer &) = delete;
    PiperSynthesizer &operator=(const PiperSynthesizer &) = delete;

    const PiperConfig &config() const { return m_config; }
    int sampleRate() const { return m_sampleRate; }

    // The audio of one piece of text at `speed` (1 the voice's own pace, 2 twice as fast): mono
    // samples from -1 to 1 at sampleRate(). Empty for text with nothing to say, or when the
    // model fails.
    std::vector<float> synthesise(const QString &text, float speed = 1.0f) const;

    // The pieces a text is spoken in, one synthesis each: its sentences, a long one cut after
    // a clause (else between words), and a long first sentence cut after its first clause, so
    // that the first sound comes soon.
    static QStringList pieces(const QString &text);
    static constexpr qsizetype maxPieceLength = 120;
    static constexpr qsizetype firstPieceLength = 70;

    // The model file of a prepared voice in folder, empty when there is not exactly one.
    static QString modelFile(const QString &folder);

private:
    PiperConfig m_config;
    EspeakPhonemizer m_phonemizer;
    std::u32string m_known; // the phonemes the model has ids for, sorted
    int m_sampleRate = 0;
    const SherpaOnnxOfflineTts *m_tts = nullptr;
};
