#pragma once

#include <QWidget>

class AppSettings;
class AspectPreview;
class CaptureDevices;
class CaptureProbe;
class InterjectionCard;
class LevelMeter;
class LiveTranscript;
class QGroupBox;
class QLabel;
class QPushButton;
class SlidesStrip;
class TimerLabel;
class VivaController;

// What the student sees while presenting: the clock against the target, the microphone, the
// status, the camera, the examiner's interjection and notes, the screens captured and the live
// transcript; Abandon (after a confirmation) and the end of the presentation (Ctrl+Enter).
class PresentingView : public QWidget
{
    Q_OBJECT

public:
    PresentingView(VivaController *controller, AppSettings *settings, CaptureDevices *devices,
        QWidget *parent = nullptr);

    LiveTranscript *transcript() const { return m_transcript; }
    SlidesStrip *slides() const { return m_slides; }
    CaptureProbe *probe() const { return m_probe; }

private:
    QWidget *makeTopBar();
    QWidget *makeLeftPane(CaptureDevices *devices);
    void endPresentation();
    void confirmAbandon();
    void refreshClock();
    void refreshStatus();
    void refreshInterjection();
    void refreshNotes();
    void refreshSession();
    void refreshEnding();

    VivaController *m_controller;
    AppSettings *m_settings;
    CaptureProbe *m_probe;
    TimerLabel *m_timer = nullptr;
    LevelMeter *m_meter = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_end = nullptr;
    InterjectionCard *m_interjection = nullptr;
    SlidesStrip *m_slides = nullptr;
    QGroupBox *m_notepad = nullptr;
    QLabel *m_notes = nullptr;
    LiveTranscript *m_transcript = nullptr;
};
