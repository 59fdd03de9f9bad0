#pragma once

#include "testfiles.h"

#include "appsettings.h"
#include "fakecapture.h"
#include "fakeexaminer.h"
#include "knowledgebase.h"
#include "panelcontrol.h"
#include "rubriclibrary.h"
#include "sessionstore.h"
#include "tempdataroot.h"
#include "vivacontroller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>

#include <functional>
#include <memory>
#include <optional>

// A panel that only writes "panel.show", "panel.hide" and "app.front" to the call log.
class FakePanel : public PanelControl
{
public:
    explicit FakePanel(std::shared_ptr<CallLog> log)
        : m_log(std::move(log))
    { }
    void showPanel() override { m_log->add(QStringLiteral("panel.show")); }
    void hidePanel() override { m_log->add(QStringLiteral("panel.hide")); }
    void bringAppToFront() override { m_log->add(QStringLiteral("app.front")); }

private:
    std::shared_ptr<CallLog> m_log;
};

// The whole content of a file, or nothing when it cannot be read.

// One controller with fake capture and a fake examiner, on a temporary data root with the
// real session store, knowledge base and settings. The controller's clock is driven by hand
// (advance()); its waits are shortened, and `tune` may change them further.
class ControllerRig
{
public:
    explicit ControllerRig(const std::function<void(ControllerTiming &)> &tune = {});
    ~ControllerRig();

    void makeReady(bool ready);
    void advance(std::chrono::milliseconds by) { *clockNow += by; }

    // Runs a controller operation to its end, with the event loop turning meanwhile.
    static bool finish(QCoro::Task<> &task, int timeoutMs = 5000);

    // Waits until `condition` holds, turning the event loop.
    template <typename F> static bool until(F condition, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }

    // Starts a viva and waits until it presents.
    bool startViva(const QString &title = QStringLiteral("Practice"));
    // Waits until the ticker has published the hand-driven clock's time.
    bool tickTo(double seconds);

    QString folder() const;

    // Ends the presentation and answers the first turn request with a question.
    bool reachQuestion(const QString &question = QStringLiteral("Why this design?"));

    // The running session as stored in its folder.
    std::optional<VivaSession> stored() const;

    TempDataRoot root;
    std::unique_ptr<QSettings> userSettings;
    std::shared_ptr<MonotonicTime> clockNow;
    ControllerTiming timing;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<ExaminerLog> exam = std::make_shared<ExaminerLog>();
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<KnowledgeBase> kb;
    std::unique_ptr<RubricLibrary> rubrics;
    FakeCamera *camera = nullptr;
    FakeScreen *screen = nullptr;
    FakeTranscriber *transcriber = nullptr;
    FakeSpeaker *speaker = nullptr;
    std::unique_ptr<VivaController> controller;
    QCoro::Task<> pendingEnd;
};
