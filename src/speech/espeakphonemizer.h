#pragma once

#include <QString>

#include <string>

// Writes text as the phonemes a Piper voice was trained on: espeak-ng's IPA for each clause
// (Unicode decomposed, without espeak-ng's language-switch marks), each followed by its
// punctuation as Piper writes it: ", " ";" ": " between clauses and ".", "?" or "!" at the end.
// espeak-ng keeps one state for the whole program: phonemizers take turns through one lock.
class EspeakPhonemizer
{
public:
    // Throws ModelError (modelerror.h) when espeak-ng or its voice `voice` cannot be loaded.
    explicit EspeakPhonemizer(const QString &voice);

    // The phonemes of one piece of text (a sentence or part of one); empty for blank text.
    std::u32string phonemes(const QString &text) const;

private:
    QByteArray m_voice;
};
