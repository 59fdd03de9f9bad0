#pragma once

#include "floatingpanelview.h"
#include "panelcontrol.h"
#include "vivacontroller.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>

class CameraPreview;
class FloatingPanel;

// The floating panel as the controller drives it: made once, shown while the student presents,
// its content kept up to date from the controller and its transcriber, its button ending the
// presentation.
class FloatingPanelControl : public QObject, public PanelControl
{
    Q_OBJECT

public:
    explicit FloatingPanelControl(VivaController &controller, QObject *parent = nullptr);
    ~FloatingPanelControl() override;

    // For VivaController::setPanelFactory; `created` is told of the panel when it is made.
    static VivaController::PanelFactory factory(
        std::function<void(FloatingPanelControl &control)> created = {});

    void showPanel() override;
    void hidePanel() override;
    void bringAppToFront() override;
    // What brings the application's main window to the front after the presentation.
    void setBringAppToFront(std::function<void()> activate);

    FloatingPanel *panel() const { return m_panel.get(); }
    // Where the camera frames go.
    CameraPreview *preview() const;
    // The panel's place on screen, frame included; empty while it is hidden.
    QRect globalFrame() const;

    // What the panel shows for the controller's state now.
    static PanelState stateOf(const VivaController &controller);

private:
    void refresh();

    VivaController &m_controller;
    std::unique_ptr<FloatingPanel> m_panel;
    // The microphone level and the unfinished words change without a signal of the controller.
    QTimer m_poll;
    std::function<void()> m_bringAppToFront;
};
