#pragma once

#include "claudeclient.h"

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

// The user's choices for the examiner and the viva, stored in the user settings under keys equal
// to the property names, and the Anthropic API key, read once from the keyring. Nothing here
// validates or clamps a value: the settings window offers only the allowed choices.
class AppSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString backend READ backend WRITE setBackend NOTIFY backendChanged)
    Q_PROPERTY(QString cliPath READ cliPath WRITE setCliPath NOTIFY cliPathChanged)
    Q_PROPERTY(QString claudeConfigDir READ claudeConfigDir WRITE setClaudeConfigDir NOTIFY
            claudeConfigDirChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString liveEffort READ liveEffort WRITE setLiveEffort NOTIFY liveEffortChanged)
    Q_PROPERTY(QString questionEffort READ questionEffort WRITE setQuestionEffort NOTIFY
            questionEffortChanged)
    Q_PROPERTY(
        QString gradingEffort READ gradingEffort WRITE setGradingEffort NOTIFY gradingEffortChanged)
    Q_PROPERTY(
        double targetMinutes READ targetMinutes WRITE setTargetMinutes NOTIFY targetMinutesChanged)
    Q_PROPERTY(
        qint64 maxQuestions READ maxQuestions WRITE setMaxQuestions NOTIFY maxQuestionsChanged)
    Q_PROPERTY(bool speakQuestions READ speakQuestions WRITE setSpeakQuestions NOTIFY
            speakQuestionsChanged)
    Q_PROPERTY(bool allowInterjections READ allowInterjections WRITE setAllowInterjections NOTIFY
            allowInterjectionsChanged)
    Q_PROPERTY(bool showNotepad READ showNotepad WRITE setShowNotepad NOTIFY showNotepadChanged)
    Q_PROPERTY(double autoSubmitSilence READ autoSubmitSilence WRITE setAutoSubmitSilence NOTIFY
            autoSubmitSilenceChanged)
    Q_PROPERTY(
        QString speechLocale READ speechLocale WRITE setSpeechLocale NOTIFY speechLocaleChanged)
    Q_PROPERTY(QString panelStyle READ panelStyle WRITE setPanelStyle NOTIFY panelStyleChanged)
    Q_PROPERTY(QString studentContext READ studentContext WRITE setStudentContext NOTIFY
            studentContextChanged)
    // "pocketsphinx", or a recogniser of the model store: "whisper-tiny" (default, as
    // SpeechModelChoice::defaultRecognizer), "whisper-base", "whisper-small". PocketSphinx serves
    // until the chosen model is ready.
    Q_PROPERTY(QString speechRecognizer READ speechRecognizer WRITE setSpeechRecognizer NOTIFY
            speechRecognizerChanged)
    // "system" (speech-dispatcher or flite), or a voice of the model store:
    // "piper-en_GB-cori-high" (default). The system voice serves until the chosen one is ready.
    Q_PROPERTY(
        QString examinerVoice READ examinerVoice WRITE setExaminerVoice NOTIFY examinerVoiceChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY readinessChanged)

public:
    // The user settings of "Kestova"/"Kestova" and the key from the keyring.
    explicit AppSettings(QObject *parent = nullptr);
    // Settings kept in the given store (not owned), the key from the keyring.
    explicit AppSettings(QSettings *store, QObject *parent = nullptr);
    // Settings kept in the given store (not owned) and the given key; the keyring is not read.
    AppSettings(QSettings *store, const QString &apiKey, QObject *parent = nullptr);
    ~AppSettings() override;

    static QString defaultStudentContext();

    QString backend() const;
    void setBackend(const QString &value);
    QString cliPath() const;
    void setCliPath(const QString &value);
    QString claudeConfigDir() const;
    void setClaudeConfigDir(const QString &value);
    QString model() const;
    void setModel(const QString &value);
    QString liveEffort() const;
    void setLiveEffort(const QString &value);
    QString questionEffort() const;
    void setQuestionEffort(const QString &value);
    QString gradingEffort() const;
    void setGradingEffort(const QString &value);
    double targetMinutes() const;
    void setTargetMinutes(double value);
    qint64 maxQuestions() const;
    void setMaxQuestions(qint64 value);
    bool speakQuestions() const;
    void setSpeakQuestions(bool value);
    bool allowInterjections() const;
    void setAllowInterjections(bool value);
    bool showNotepad() const;
    void setShowNotepad(bool value);
    double autoSubmitSilence() const;
    void setAutoSubmitSilence(double value);
    QString speechLocale() const;
    void setSpeechLocale(const QString &value);
    QString panelStyle() const;
    void setPanelStyle(const QString &value);
    QString studentContext() const;
    void setStudentContext(const QString &value);
    QString speechRecognizer() const;
    void setSpeechRecognizer(const QString &value);
    QString examinerVoice() const;
    void setExaminerVoice(const QString &value);

    // Changing the key does not touch the keyring; saving it there is Keychain::write().
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &value);

    // Where the settings are kept; other parts of the program keep their own keys there too
    // (the main window's size and position).
    QSettings *userSettings() const { return m_store; }

    // The saved key, else ANTHROPIC_API_KEY as it stands when that variable is present.
    QString effectiveKey() const;
    // Whether the chosen backend can run: the tool is found, or there is a key.
    bool isReady() const;
    ClaudeClient makeClient() const;

Q_SIGNALS:
    void backendChanged();
    void cliPathChanged();
    void claudeConfigDirChanged();
    void modelChanged();
    void liveEffortChanged();
    void questionEffortChanged();
    void gradingEffortChanged();
    void targetMinutesChanged();
    void maxQuestionsChanged();
    void speakQuestionsChanged();
    void allowInterjectionsChanged();
    void showNotepadChanged();
    void autoSubmitSilenceChanged();
    void speechLocaleChanged();
    void panelStyleChanged();
    void studentContextChanged();
    void speechRecognizerChanged();
    void examinerVoiceChanged();
    void apiKeyChanged();
    // The backend, the tool path or the key changed; isReady() may answer differently.
    void readinessChanged();

private:
    QVariant stored(const QString &key) const;
    QString text(const QString &key, const QString &fallback) const;
    double number(const QString &key, double fallback) const;
    qint64 integer(const QString &key, qint64 fallback) const;
    bool flag(const QString &key, bool fallback) const;
    // Stores the value; true when it differs from what was read before.
    bool store(const QString &key, const QVariant &before, const QVariant &value);

    std::unique_ptr<QSettings> m_ownStore;
    QSettings *m_store = nullptr;
    QString m_apiKey;
};
