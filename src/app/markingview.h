#pragma once

#include <QWidget>

class QLabel;
class VivaController;

// While the examiner marks: a spinner, "Marking" and the controller's progress line.
class MarkingView : public QWidget
{
    Q_OBJECT

public:
    explicit MarkingView(VivaController *controller, QWidget *parent = nullptr);

private:
    VivaController *m_controller;
    QLabel *m_status;
};
