#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class ScreenRecorder;

// The display to record, or, while the screen recorder says it cannot capture, what is wrong
// and how to put it right, with the recorder's last error. In a Wayland session the desktop's
// sharing dialog picks what is recorded: the picker then offers to forget the remembered choice.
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
    QPushButton *m_chooseAgain;
    QLabel *m_portalHint;
    QWidget *m_help;
    QLabel *m_error;
    std::function<void()> m_relaunch;
};
