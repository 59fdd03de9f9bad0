#pragma once

#include "palette.h"
#include "vivasession.h"

#include <QCoroTask>
#include <QWidget>

class AppSettings;
class AspectPreview;
class CaptureDevices;
class KnowledgeBase;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RubricLibrary;
class ScreenPicker;
class SessionStore;
class StepperRow;
class VivaController;

// Where the student prepares a viva: the camera preview, the title, the display to record, the
// format, what the examiner has read, the rubric, and Start. Each new set-up screen lists the
// cameras and the displays, asks for access and starts the preview once, when it first appears
// (the very first one once it has been painted). Its only state of its own is the typed title.
class SetupView : public QWidget
{
    Q_OBJECT

public:
    // devices may be null: no pickers then, and only the controller's camera is driven.
    SetupView(VivaController *controller, AppSettings *settings, KnowledgeBase *kb,
        SessionStore *store, RubricLibrary *rubrics, CaptureDevices *devices,
        QWidget *parent = nullptr);

    QString typedTitle() const;
    ScreenPicker *screenPicker() const { return m_screenPicker; }

    // "Mock viva #" and the number of stored sessions plus one, or the next number after it
    // that no stored session's title uses.
    static QString placeholderTitle(const QList<VivaSession> &stored);
    static QString targetLabel(double minutes);
    static QString questionsLabel(double count);
    static QString knowledgeLine(qsizetype files, qint64 approxTokens);
    static QString readinessText(bool ready, const QString &backend);
    // In place of the readiness while the cameras and displays are not yet known; Start waits.
    static QString lookingText();
    static Roles::Color readinessRole(bool ready);

Q_SIGNALS:
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeSessionSection(CaptureDevices *devices);
    QWidget *makeFormatSection();
    QWidget *makeReadSection();
    QWidget *makeStartSection();
    QCoro::Task<> appear();
    void start();
    void refreshStage();
    void refreshReadiness();
    void refreshPreview();
    void refreshFormat();
    void refreshKnowledge();
    void refreshRubrics();
    void refreshPlaceholder();

    VivaController *m_controller;
    AppSettings *m_settings;
    KnowledgeBase *m_kb;
    SessionStore *m_store;
    RubricLibrary *m_rubrics;
    CaptureDevices *m_devices;
    bool m_appeared = false;
    QObject *m_watchedWindow = nullptr;

    AspectPreview *m_preview;
    QLineEdit *m_title = nullptr;
    ScreenPicker *m_screenPicker = nullptr;
    StepperRow *m_target = nullptr;
    StepperRow *m_questions = nullptr;
    QComboBox *m_style = nullptr;
    QCheckBox *m_speak = nullptr;
    QCheckBox *m_interject = nullptr;
    QLabel *m_knowledge = nullptr;
    QComboBox *m_rubricBox = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_startingRow = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_start = nullptr;
    QLabel *m_readiness = nullptr;
};
