#pragma once

#include "vivaworld.h"

#include "capturedevices.h"
#include "examineradapter.h"
#include "floatingpanelcontrol.h"
#include "livevivaview.h"
#include "mainwindow.h"
#include "ownwindows.h"
#include "previewfeed.h"

// The program's objects around a whole viva, wired as the application wires them (KestovaApp):
// the real devices behind the controller, the panel's preview on the camera's frames, our
// windows blacked out of the recording, the presentation's end bringing the main window back,
// and the main window showing "Mock viva" at 1100x720 on the world's store and settings.
struct LiveApp
{
    explicit LiveApp(VivaWorld &world)
        : controller(devices.controllerDevices(), makeExaminerFactory())
    {
        devices.screen.setOwnWindowsProvider(&visibleOwnWindows);
        controller.setRubricLibrary(&world.rubrics);
        controller.setPanelFactory(FloatingPanelControl::factory([this](FloatingPanelControl &c) {
            PreviewFeed::attach(devices.camera, c.preview());
            c.setBringAppToFront([this] {
                window->raise();
                window->activateWindow();
            });
        }));
        controller.configure(&world.store, &world.settings, &world.kb);
        window = std::make_unique<MainWindow>(
            &world.store, &world.settings, &world.kb, &controller, &devices);
        window->resize(1100, 720);
        window->show();
        if (auto *live = view())
            live->setRubricLibrary(&world.rubrics);
    }

    // The live viva page, while "Mock viva" is shown.
    LiveVivaView *view() const { return qobject_cast<LiveVivaView *>(window->detailPage()); }

    CaptureDevices devices;
    VivaController controller;
    std::unique_ptr<MainWindow> window;
};
