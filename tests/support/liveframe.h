#pragma once

#include "controllerrig.h"
#include "dialogs.h"
#include "livevivaview.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// The live viva frame on a controller rig, inside a window whose page stack stands for the
// main window's detail pane (another page stands for another sidebar entry). Confirmations are
// answered by `confirmAnswer` and recorded in `asked`.
struct LiveFrame
{
    explicit LiveFrame(const std::function<void(ControllerTiming &)> &tune = {})
        : rig(tune)
    {
        pages = new QStackedWidget(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pages);
        view = new LiveVivaView(
            rig.controller.get(), rig.store.get(), rig.settings.get(), rig.kb.get(), nullptr);
        view->setRubricLibrary(rig.rubrics.get());
        elsewhere = new QWidget;
        pages->addWidget(view);
        pages->addWidget(elsewhere);
        pages->setCurrentWidget(view);
        window.resize(1100, 720);
        Dialogs::setResponder([this](const Dialogs::Request &request) {
            asked.append(request);
            return Dialogs::Answer { confirmAnswer, {} };
        });
    }
    ~LiveFrame() { Dialogs::setResponder({}); }

    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowExposed(&window);
    }

    template <typename T> T *screen() const { return qobject_cast<T *>(view->currentScreen()); }

    // Another sidebar entry, then "Mock viva" again.
    void roundTrip()
    {
        pages->setCurrentWidget(elsewhere);
        QCoreApplication::processEvents();
        pages->setCurrentWidget(view);
        QCoreApplication::processEvents();
    }

    ControllerRig rig;
    QWidget window;
    QStackedWidget *pages;
    LiveVivaView *view;
    QWidget *elsewhere;
    bool confirmAnswer = true;
    QList<Dialogs::Request> asked;
};
