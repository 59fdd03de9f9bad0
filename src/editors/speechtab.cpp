/*
 * Lets the user pick a speech recogniser and an examiner voice, and shows the state of the model
 * behind each choice. The pickers do not write the settings here; they only carry names for the
 * binder. What is displayed is derived from the settings and the model store, whose signals lead
 * back to the same two refresh methods, so no copy of the choice is kept in the tab.
 */
#include "speechtab.h"

#include "appsettings.h"
#include "fonts.h"
#include "modelrow.h"
#include "modelstore.h"
#include "plainlabel.h"
#include "settingsform.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

// These are the values stored for the choices that need no model. The refresh methods recognise
// such a choice by the store having no model of that name.
const QString SpeechTab::pocketSphinx = QStringLiteral("pocketsphinx");
const QString SpeechTab::systemVoice = QStringLiteral("system");

namespace {

const char voiceModel[] = "piper-en_GB-cori-high";

QLabel *caption(const QString &name)
{
    QLabel *label = PlainLabel::make({}, Fonts::caption(), Roles::Color::secondary);
    label->setObjectName(name);
    return label;
}

// The store's own entry when it has one (tests give it their own models), else the catalogue's.
const CatalogModel &entry(const ModelStore &store, const char *name)
{
    // A name the store lacks must be in the catalogue, since the result of find() is dereferenced
    // unchecked. The reference returned points into the store or the catalogue, not to a copy.
    const QString model = QLatin1String(name);
    const CatalogModel *found = store.model(model);
    return found ? *found : *CatalogModel::find(model);
}

QString titled(const CatalogModel &model)
{
    return QStringLiteral("%1 (%2)").arg(model.title, CatalogModel::sizeText(model.downloadSize()));
}

} // namespace

SpeechTab::SpeechTab(AppSettings *settings, ModelStore *store, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_store(store)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);

    QFormLayout *hearing = SettingsForm::section(
        column, QStringLiteral("Speech recognition"), QFormLayout::WrapAllRows);
    // The picker starts empty because its texts need titles and download sizes looked up in the
    // store.
    QComboBox *recognizer = SettingsForm::picker(QStringLiteral("speechRecognizer"));
    // The item data becomes a QString holding the model's name, the same form in which the setting
    // is read back and looked up in the store.
    for (const char *name : { "whisper-tiny", "whisper-base", "whisper-small" })
        recognizer->addItem(titled(entry(*store, name)), QLatin1String(name));
    recognizer->addItem(QStringLiteral("PocketSphinx (built in, no download)"), pocketSphinx);
    hearing->addRow(QStringLiteral("Recogniser"), recognizer);
    m_recognizerNote = caption(QStringLiteral("speech.recognizerNote"));
    hearing->addRow(m_recognizerNote);
    m_recognizerRow = new ModelRow(store, QStringLiteral("speech.recognizer"));
    hearing->addRow(m_recognizerRow);
    m_recognizerFallback = caption(QStringLiteral("speech.recognizerFallback"));
    // The text is set once; from here on only the visibility of this label changes.
    m_recognizerFallback->setText(
        QStringLiteral("Until the model is ready, PocketSphinx transcribes what you say."));
    hearing->addRow(m_recognizerFallback);

    QFormLayout *speaking
        = SettingsForm::section(column, QStringLiteral("Examiner voice"), QFormLayout::WrapAllRows);
    QComboBox *voice = SettingsForm::picker(QStringLiteral("examinerVoice"));
    voice->addItem(QStringLiteral("Natural voice: Cori, British English (%1)")
                       .arg(CatalogModel::sizeText(entry(*store, voiceModel).downloadSize())),
        QLatin1String(voiceModel));
    voice->addItem(QStringLiteral("System voice (speech-dispatcher or flite)"), systemVoice);
    speaking->addRow(QStringLiteral("Voice"), voice);
    m_voiceRow = new ModelRow(store, QStringLiteral("speech.voice"));
    speaking->addRow(m_voiceRow);
    m_voiceFallback = caption(QStringLiteral("speech.voiceFallback"));
    m_voiceFallback->setText(
        QStringLiteral("Until the voice is ready, the system voice reads the questions."));
    speaking->addRow(m_voiceFallback);
    column->addStretch(1);

    SettingsForm::fill(this, content);

    connect(settings, &AppSettings::speechRecognizerChanged, this, &SpeechTab::showRecognizer);
    connect(settings, &AppSettings::examinerVoiceChanged, this, &SpeechTab::showVoice);
    // The name passed by the signal is ignored: either row may be affected, and refreshing both
    // gives the right result in any case.
    const auto follow = [this](const QString &) {
        showRecognizer();
        showVoice();
    };
    connect(store, &ModelStore::readyChanged, this, follow);
    connect(store, &ModelStore::activityChanged, this, follow);
    // The signals report only later changes, so the first state has to be shown by hand.
    showRecognizer();
    showVoice();
}

// Any value that is not one of the three model names, an empty one included, gets the PocketSphinx
// text.
QString SpeechTab::recognizerNote(const QString &choice)
{
    // As measured on a two-core computer (bench_speech).
    if (choice == QLatin1String("whisper-tiny"))
        return QStringLiteral("Recommended: the lightest on the processor, with each sentence's "
                              "text well within a second, and no more mistakes than base.");
    if (choice == QLatin1String("whisper-base"))
        return QStringLiteral("About 1.7 times tiny's processor time, for no fewer mistakes on "
                              "the speech measured.");
    if (choice == QLatin1String("whisper-small"))
        return QStringLiteral("The fewest mistakes, but over a second per sentence on a two-core "
                              "computer, so the live transcript lags behind you.");
    return QStringLiteral("No download and very light, but about one word in four comes out "
                          "wrong, even in clear speech.");
}

void SpeechTab::showRecognizer()
{
    const QString choice = m_settings->speechRecognizer();
    // A choice counts as neural only if this store has the model, so a picker entry known from the
    // catalogue alone is treated like a built-in one. For a model that is known but not ready, the
    // row shows it and the fallback line is visible; once it is ready the line hides. For
    // "pocketsphinx", with no such model, the row gets an empty name and the line stays hidden.
    const bool neural = m_store->model(choice) != nullptr;
    m_recognizerNote->setText(recognizerNote(choice));
    m_recognizerRow->setModel(neural ? choice : QString());
    m_recognizerFallback->setVisible(neural && !m_store->isReady(choice));
}

// Follows the same rule as showRecognizer(), but has no note to update, as the voices have no text
// that depends on the choice.
void SpeechTab::showVoice()
{
    const QString choice = m_settings->examinerVoice();
    const bool neural = m_store->model(choice) != nullptr;
    m_voiceRow->setModel(neural ? choice : QString());
    m_voiceFallback->setVisible(neural && !m_store->isReady(choice));
}
