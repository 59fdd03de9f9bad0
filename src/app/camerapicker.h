#pragma once

#include <QWidget>

class CameraRecorder;
class QComboBox;

// The camera to use, shown only when there is a choice (two cameras or more). A new choice
// switches the running preview to that camera, unless the camera is recording: a recording's
// inputs are never rebuilt under it.
class CameraPicker : public QWidget
{
    Q_OBJECT

public:
    explicit CameraPicker(CameraRecorder *camera, QWidget *parent = nullptr);

private:
    void refill();
    void selectionChanged();

    CameraRecorder *m_camera;
    QComboBox *m_box;
    bool m_filling = false;
};
