#pragma once

#include <QWidget>

class AppSettings;
class ModelRow;
class ModelStore;
class QLabel;

// The "Speech" tab: the speech recogniser (a Whisper model of the model store, or PocketSphinx)
// and the examiner's voice (the natural voice of the model store, or the system voice), each
// with its model's state, download and "Use a folder…". The pickers are bound by their names.
class SpeechTab : public QWidget
{
    Q_OBJECT

public:
    static const QString pocketSphinx; // "pocketsphinx"
    static const QString systemVoice; // "system"

    SpeechTab(AppSettings *settings, ModelStore *store, QWidget *parent = nullptr);

    // The line under the recogniser's picker: what each choice costs and gives.
    static QString recognizerNote(const QString &choice);

private:
    void showRecognizer();
    void showVoice();

    AppSettings *m_settings;
    ModelStore *m_store;
    QLabel *m_recognizerNote;
    ModelRow *m_recognizerRow;
    QLabel *m_recognizerFallback;
    ModelRow *m_voiceRow;
    QLabel *m_voiceFallback;
};
