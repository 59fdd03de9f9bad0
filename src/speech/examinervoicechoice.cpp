/*
 * Leads from the stored setting to a speech engine: configuredVoice() gives a valid name,
 * readyFolder() turns it into a folder, and engineFor() builds the engine from that. An empty
 * folder stands for the system voice, so a chosen voice that is not ready yet ends up there too.
 */
#include "examinervoicechoice.h"

#include "modelstore.h"
#include "pipervoice.h"
#include "qtspeechengine.h"

#include <QSettings>

QString ExaminerVoiceChoice::configuredVoice()
{
    const QString value = QSettings().value(QStringLiteral("examinerVoice")).toString();
    if (value == systemVoice)
        return value;
    const CatalogModel *model = CatalogModel::find(value);
    // The catalogue also holds recognisers, so the kind is checked: "whisper-base" gives the
    // default voice.
    return model && model->kind == CatalogModel::Kind::voice ? value : defaultVoice;
}

QString ExaminerVoiceChoice::readyFolder(const QString &voice, const ModelStore &store)
{
    if (voice == systemVoice || !store.isReady(voice))
        return {};
    return store.readyFolder(voice);
}

std::unique_ptr<SpeechEngine> ExaminerVoiceChoice::engineFor(const QString &folder)
{
    if (folder.isEmpty())
        return std::make_unique<QtSpeechEngine>();
    return std::make_unique<PiperVoice>(folder);
}

void ExaminerVoiceChoice::followTrouble(
    SpeechEngine &engine, const std::function<void(const QString &)> &report)
{
    auto *voice = qobject_cast<PiperVoice *>(&engine);
    if (!voice) {
        report({});
        return;
    }
    const auto tell = [voice, report] {
        report(voice->state() == PiperVoice::State::failed ? voice->status() : QString());
    };
    // With the voice as context too, the connection ends with it and the captured pointer is not
    // used afterwards. The direct call below reports the state already reached.
    QObject::connect(voice, &PiperVoice::stateChanged, voice, tell);
    tell();
}
