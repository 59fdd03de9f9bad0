#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class VivaController;

// The microphone level, the unfinished words and whether the examiner speaks: the controller's
// capture seams publish no change signals, so the live screens look ten times a second and
// hear only of real changes.
class CaptureProbe : public QObject
{
    Q_OBJECT

public:
    explicit CaptureProbe(VivaController *controller, QObject *parent = nullptr);

    float level() const { return m_level; }
    QString volatileText() const { return m_volatile; }
    bool isSpeaking() const { return m_speaking; }

    // Looks now (tests, and the first draw).
    void poll();

Q_SIGNALS:
    void levelChanged(float level);
    void volatileTextChanged(const QString &text);
    void speakingChanged(bool speaking);

private:
    VivaController *m_controller;
    QTimer m_timer;
    float m_level = 0;
    QString m_volatile;
    bool m_speaking = false;
};
