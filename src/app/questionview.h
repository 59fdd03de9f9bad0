#pragma once

#include <QWidget>

class AppSettings;
class CaptureDevices;
class CaptureProbe;
class ExaminerArea;
class LevelMeter;
class PreviousTurns;
class QLabel;
class QPushButton;
class RubricLibrary;
class VivaController;

// The questions: the session clock and which question is open, the examiner thinking or the
// question card, the answer as it is recognised, Finish answer (Ctrl+Enter) and Repeat
// question, the camera and the earlier questions; End viva now after a confirmation.
class QuestionView : public QWidget
{
    Q_OBJECT

public:
    QuestionView(VivaController *controller, AppSettings *settings, RubricLibrary *rubrics,
        CaptureDevices *devices, QWidget *parent = nullptr);

    CaptureProbe *probe() const { return m_probe; }

    // "Question 3 of up to 8"; none for the examiner's closing words.
    static QString numberText(qint64 index, qint64 maxQuestions);
    static QString finishNote(double autoSubmitSilence);

private:
    QWidget *makeTopBar();
    QWidget *makeAnswerBox();
    QWidget *makeButtons();
    void finishAnswer();
    void confirmEnd();
    void refresh();
    void refreshClock();
    void refreshAnswer();
    void refreshNote();

    VivaController *m_controller;
    AppSettings *m_settings;
    CaptureProbe *m_probe;
    QLabel *m_clock = nullptr;
    QLabel *m_number = nullptr;
    QPushButton *m_endViva = nullptr;
    ExaminerArea *m_examiner = nullptr;
    LevelMeter *m_meter = nullptr;
    QLabel *m_answer = nullptr;
    QLabel *m_volatile = nullptr;
    QPushButton *m_finish = nullptr;
    QPushButton *m_repeat = nullptr;
    QLabel *m_note = nullptr;
    PreviousTurns *m_previous = nullptr;
};
