#pragma once

#include <QWidget>

class CameraPreview;
class CameraRecorder;
class Spinner;

// A camera preview kept at a fixed width-to-height ratio on a black background, with rounded
// corners, and optionally a large spinner over it until the camera runs.
class AspectPreview : public QWidget
{
    Q_OBJECT

public:
    // camera may be null (no frames then: the black background and "No camera found").
    AspectPreview(
        CameraRecorder *camera, qreal aspect, qreal cornerRadius, QWidget *parent = nullptr);

    CameraPreview *preview() const { return m_preview; }
    // The spinner, unless the camera has failed: then the failure is said instead.
    void setWaiting(bool waiting);
    bool isWaiting() const { return m_waiting; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // What the black box says for a camera that does not run: that there is none, the
    // failure, or nothing while it starts.
    static QString placeholderText(bool anyCamera, bool running, const QString &lastError);
    static QString noCameraText();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshPlaceholder();

    CameraRecorder *m_camera;
    qreal m_aspect;
    CameraPreview *m_preview;
    Spinner *m_spinner;
    bool m_waiting = false;
};
