#pragma once

#include <QString>

#include <optional>

// Pronunciations for words no dictionary holds, from flite's English lexicon and letter-to-sound
// rules, in the phone set of PocketSphinx's en-US model. Safe to call from any thread.
namespace LetterToSound {

// The phones of a word of ASCII letters (any case), separated by single spaces; none for an
// empty word, a word with other characters, or one the rules give nothing for.
std::optional<QString> phones(const QString &word);

} // namespace LetterToSound
