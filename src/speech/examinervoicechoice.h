#pragma once

#include "speechengine.h"

#include <QString>

#include <functional>
#include <memory>

class ModelStore;

// Which voice reads the examiner's words: the setting "examinerVoice" holds "system" or a voice
// of the model store's catalogue ("piper-en_GB-cori-high").
namespace ExaminerVoiceChoice {

inline const QString systemVoice = QStringLiteral("system");
inline const QString defaultVoice = QStringLiteral("piper-en_GB-cori-high");

// The setting, or the default when it is unset or names no known voice.
QString configuredVoice();
// The folder of the prepared voice that `voice` names, when it is ready in the store; empty for
// the system voice, and until the chosen one is ready.
QString readyFolder(const QString &voice, const ModelStore &store);
// The engine that speaks from `folder` (as readyFolder gives it): the Piper voice, else the
// system voice (QtSpeechEngine's choice of speech-dispatcher or flite).
std::unique_ptr<SpeechEngine> engineFor(const QString &folder);
// Calls `report` with what keeps `engine`'s chosen voice from speaking (the Piper voice's own
// sentence, once it has failed to load), now and whenever that changes; with an empty text while
// nothing does. `report` is called for as long as the engine lives.
void followTrouble(SpeechEngine &engine, const std::function<void(const QString &)> &report);

} // namespace ExaminerVoiceChoice
