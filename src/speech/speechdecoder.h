#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

typedef struct ps_decoder_s ps_decoder_t;
typedef struct cmd_ln_s cmd_ln_t;

// One PocketSphinx decoder over an en-US model folder (acoustic model "en-us", language model
// "en-us.lm.bin", dictionary "cmudict-en-us.dict"), decoding a stream of 16 kHz mono 16-bit
// samples with voice activity detection. Not thread-safe: one thread at a time may use it.
class SpeechDecoder
{
public:
    struct Word
    {
        QString text;
        int startFrame = 0; // first frame of the word
        int endFrame = 0; // one past its last frame
        bool operator==(const Word &) const = default;
    };
    struct Utterance
    {
        QString text;
        QList<Word> words; // spoken words only, no silences or noises
    };

    // Loads the model; throws CaptureError when it cannot be loaded.
    explicit SpeechDecoder(const QString &modelFolder);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    // True when the files the decoder loads exist in folder.
    static bool modelExists(const QString &folder);

    QString modelFolder() const { return m_folder; }
    int frameRate() const { return m_frameRate; }

    // The dictionary's phones for exactly this word, if it holds it.
    std::optional<QString> lookup(const QString &word) const;
    // Phones for a word the dictionary may lack: its own entry (or its lower-case form's), else
    // one built from its hyphen and camel-case parts: capital letters spelled one by one
    // (acronyms), digits spoken one by one, other parts from the dictionary or else from flite's
    // letter-to-sound rules. None when some part has no pronunciation (symbols, non-ASCII).
    std::optional<QString> pronunciation(const QString &word) const;
    // Adds every word of the terms that the dictionary lacks, spelled as written; those without
    // a pronunciation are skipped. Returns the words added.
    QStringList addTerms(const QStringList &terms);

    // Frames of quiet after which the voice activity detection calls the speech over, ending
    // the utterance (the library's default is 50). The final pass over an utterance takes up to
    // about 0.4 s after that; 20 keeps the final within 0.8 s of the end of speech, and measured
    // no more word errors than 50 (fewer on the recorded clips).
    static constexpr int endOfSpeechFrames = 20;

    // Weight of the materials' model against the stock one's 1 - weight, as shares of
    // probability.
    static constexpr double materialsWeight = 0.1;
    // Adds the terms as addTerms() does and, when the materials hold words, their words that
    // the dictionary lacks (lower-case unless written with inner capitals, as "SDG" or "GitHub"),
    // then recognises with a trigram model of the materials interpolated with the stock model.
    // Empty materials leave the stock model alone. Returns the words added; throws CaptureError
    // when the materials' model cannot be made.
    QStringList bias(const QStringList &terms, const QString &materials);

    // Restarts frame counting (frames count from the first sample fed after this) and returns
    // the recogniser to the adaptation state it had when the model was loaded, so that a stream
    // is decoded as a freshly loaded decoder would decode it.
    void startStream();
    bool startUtterance();
    // Feeds samples to the open utterance; false when the decoder fails.
    bool process(const std::int16_t *samples, std::size_t count);
    // Whether the samples fed last hold speech.
    bool inSpeech() const;
    // The best hypothesis of the open utterance so far.
    QString hypothesis() const;
    // Closes the open utterance and returns its result.
    Utterance endUtterance();

private:
    // The cepstral mean normalisation that adapts to the speaker and the channel as it decodes.
    struct Normalisation
    {
        QByteArray mean; // the library's own vectors, bytewise
        QByteArray variance;
        QByteArray sum;
        int frames = 0;
    };
    void saveNormalisation();
    QStringList addWords(const QList<std::pair<QString, QString>> &additions);
    void useMaterialsModel(const QList<QStringList> &sentences, const QStringList &addedWords);
    void restoreNormalisation();

    QString m_folder;
    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_decoder = nullptr;
    int m_frameRate = 100;
    bool m_inUtterance = false;
    Normalisation m_initialNormalisation;
};
