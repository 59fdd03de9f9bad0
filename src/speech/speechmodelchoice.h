#pragma once

#include <QString>
#include <QStringList>

// Which recogniser the student chose: the setting "speechRecognizer" holds "pocketsphinx" or a
// neural model's name from the catalogue ("whisper-base").
namespace SpeechModelChoice {

inline const QString pocketSphinx = QStringLiteral("pocketsphinx");
// The neural model a new user gets (once it is downloaded). Measured on a two-core laptop
// (bench_speech), tiny made fewer word errors than base for 0.6x its CPU and gives its final
// text well within a second; small is the most accurate but takes over a second per utterance.
inline const QString defaultRecognizer = QStringLiteral("whisper-tiny");

// The setting, or the default when it is unset or names no known engine.
QString configuredRecognizer();
// "pocketsphinx" and every neural model's name.
QStringList engineNames();

} // namespace SpeechModelChoice
