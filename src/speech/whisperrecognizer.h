#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct SherpaOnnxOfflineRecognizer;

// One Whisper model (the files exportWhisper() writes) ready to turn an utterance of 16 kHz mono
// audio into text on the CPU. A prompt of the student's own words leads every transcript, as
// Whisper's previous-text context, so their terms and their fillers are written as they say
// them. Not thread-safe: one thread recognises at a time.
class WhisperRecognizer
{
public:
    // Throws ModelError when the model cannot be loaded. `threads` is the number of CPU threads
    // one recognition may use.
    WhisperRecognizer(const QString &modelFolder, const QString &prompt, int threads = 1);
    ~WhisperRecognizer();
    WhisperRecognizer(const WhisperRecognizer &) = delete;
    WhisperRecognizer &operator=(const WhisperRecognizer &) = delete;

    // The text of one utterance (at most 30 s; longer audio is cut), trimmed; empty for silence.
    QString recognise(const std::vector<float> &samples) const;

    QString modelFolder() const { return m_folder; }
    QString prompt() const { return m_prompt; }

    // The context text for a student's terms: a few fillers, so that Whisper keeps the ones the
    // student says, then the terms, cut to what Whisper's context holds.
    static QString promptFor(const QStringList &terms);

    // Whisper can fall into saying a phrase over and over until it runs out of room: the text
    // with each run of a repeated phrase (three words or more) kept once, and a cut-off last copy
    // dropped.
    static QString withoutRepeats(const QString &text);

    // Whisper spells hesitations as it hears them ("Umm", "Uhh", "Errr"): each written the one
    // way the delivery measures count it ("Um", "Uh", "Er", "Erm", "Ah"), its case kept.
    static QString withPlainFillers(const QString &text);

    // True when the folder holds the files of a prepared model.
    static bool isModelFolder(const QString &folder);

private:
    QString m_folder;
    QString m_prompt;
    const SherpaOnnxOfflineRecognizer *m_recognizer = nullptr;
};
