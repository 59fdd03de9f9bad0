#pragma once

#include <QList>
#include <QString>

// What a Piper voice's settings file (<voice>.onnx.json, as the hub publishes it) says about
// the voice: how to turn text into its phonemes, and what the model makes of them.
struct PiperConfig
{
    struct Symbol
    {
        char32_t phoneme = 0;
        int id = 0;
    };

    QString name; // "cori"
    QString language; // "en-GB"
    QString languageName; // "English"
    QString espeakVoice; // the phonemizer's voice: "en", "en-us"
    QString quality; // "high", "medium", ...
    int sampleRate = 0;
    int speakers = 1;
    float noiseScale = 0.667f;
    float lengthScale = 1.0f;
    float noiseWidth = 0.8f;
    QList<Symbol> symbols; // the model's phonemes and their ids, by id

    // Reads and checks the settings file; throws ModelError (modelerror.h) with a sentence for
    // the student when it is missing, damaged or describes a voice Kestova cannot speak with.
    static PiperConfig read(const QString &path);

    // The symbol table as sherpa-onnx reads it: "<phoneme> <id>" on each line.
    QByteArray tokens() const;
};
