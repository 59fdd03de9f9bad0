#pragma once

// The floating panel as the controller sees it, so that the controller needs no windows.
class PanelControl
{
public:
    virtual ~PanelControl() = default;

    // Puts the panel in front without activating the application.
    virtual void showPanel() = 0;
    virtual void hidePanel() = 0;
    // Brings the application's own windows to the front (after the presentation).
    virtual void bringAppToFront() { }
};
