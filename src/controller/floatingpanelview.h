#pragma once

#include <QWidget>

#include <optional>

class CameraPreview;
class LevelMeter;
class LinesLabel;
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
// interjection or the latest words (at most two lines, cut with an ellipsis), and the button
// that ends the presentation. Every part has a fixed height, so nothing moves or overlaps
// whatever the line says.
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
    // The fixed height of the line under the clock, for the caption and interjection fonts.
    static int lineSlotHeight(const QFont &caption, const QFont &interjection);

Q_SIGNALS:
    void endPresentationClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitLine();

    PanelState m_state;
    CameraPreview *m_preview;
    RecDot *m_dot;
    QLabel *m_clock;
    LevelMeter *m_meter;
    LinesLabel *m_line;
    QPushButton *m_end;
};
