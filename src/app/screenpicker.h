#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class ScreenRecorder;

// The display to record, or, while the screen recorder says it cannot capture, what is wrong
// and how to put it right, with the recorder's last error.
class ScreenPicker : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenPicker(ScreenRecorder *screen, QWidget *parent = nullptr);

    // What "Relaunch app" does; ScreenRecorder::relaunch unless a test replaces it.
    void setRelauncher(std::function<void()> relaunch) { m_relaunch = std::move(relaunch); }

private:
    void refresh();

    ScreenRecorder *m_screen;
    QWidget *m_picker;
    QComboBox *m_box;
    QWidget *m_help;
    QLabel *m_error;
    std::function<void()> m_relaunch;
};
