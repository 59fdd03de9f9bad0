#pragma once

#include <QWidget>

#include <optional>

class CameraPreview;
class LevelMeter;
class QLabel;
class QPushButton;
class RecDot;

// What the floating panel shows; the controller side fills it in.
struct PanelState
{
    double elapsed = 0;
    // The running session's target, none while there is no session.
    std::optional<double> targetMinutes;
    std::optional<QString> interjection;
    QString volatileText;
    // The text of the session's last transcript segment, if it has one.
    std::optional<QString> lastSegmentText;
    float level = 0;

    bool operator==(const PanelState &) const = default;
};

// The panel's content: camera, clock against the target, recording dot, microphone level, the
// interjection or the latest words, and the button that ends the presentation.
class FloatingPanelView : public QWidget
{
    Q_OBJECT

public:
    explicit FloatingPanelView(QWidget *parent = nullptr);

    CameraPreview *preview() const { return m_preview; }
    void setState(const PanelState &state);
    PanelState state() const { return m_state; }

    static double targetSeconds(const std::optional<double> &targetMinutes);
    static QString clockText(double elapsed, const std::optional<double> &targetMinutes);
    static bool isOverTarget(double elapsed, const std::optional<double> &targetMinutes);
    static QString captionText(
        const QString &volatileText, const std::optional<QString> &lastSegmentText);

Q_SIGNALS:
    void endPresentationClicked();

private:
    PanelState m_state;
    CameraPreview *m_preview;
    RecDot *m_dot;
    QLabel *m_clock;
    LevelMeter *m_meter;
    QLabel *m_line;
    QPushButton *m_end;
};
