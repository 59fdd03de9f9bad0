/*
 * Builds a controller around fake devices, a fake examiner and a clock that stands still until a
 * test moves it, then offers helpers that bring it to a wanted stage. The helpers turn the event
 * loop in short slices until a condition holds or real time runs out, and their bool tells which.
 * An examiner request stays open until someone answers it through `exam`, so reachQuestion has to
 * answer one on its way.
 */
#include "controllerrig.h"
#include "testfiles.h"

#include "sessionfile.h"

#include <QFile>

using namespace std::chrono_literals;

ControllerRig::ControllerRig(const std::function<void(ControllerTiming &)> &tune)
{
    clockNow = std::make_shared<MonotonicTime>(MonotonicClock::now());
    timing.tickInterval = 5ms;
    timing.cameraWarmUp = 10ms;
    timing.saveWindow = 150ms;
    // The lambda shares the clock, so each copy of `timing` reads the same time. The fakes copy
    // `timing` when they are built, so `tune` has to run before that; a later change to the member
    // does not reach them.
    const auto now = clockNow;
    timing.now = [now] { return *now; };
    if (tune)
        tune(timing);

    qunsetenv("ANTHROPIC_API_KEY");
    userSettings = std::make_unique<QSettings>(root.path() + "/settings.ini", QSettings::IniFormat);
    settings = std::make_unique<AppSettings>(userSettings.get(), QString());
    makeReady(true);
    store = std::make_unique<SessionStore>(root.dataRoot());
    kb = std::make_unique<KnowledgeBase>(root.dataRoot());
    rubrics = std::make_unique<RubricLibrary>(root.dataRoot() + "/Rubrics",
        std::make_unique<QSettings>(root.path() + "/rubrics.ini", QSettings::IniFormat));

    VivaController::Devices devices;
    auto cameraFake = std::make_unique<FakeCamera>(log, timing);
    auto screenFake = std::make_unique<FakeScreen>(log, timing);
    auto transcriberFake = std::make_unique<FakeTranscriber>(log, timing);
    auto speakerFake = std::make_unique<FakeSpeaker>(log);
    // The plain pointers are taken before the moves, which leave the unique_ptrs null. Ownership
    // goes on to the controller, so the rig must not delete the fakes.
    camera = cameraFake.get();
    screen = screenFake.get();
    transcriber = transcriberFake.get();
    speaker = speakerFake.get();
    devices.camera = std::move(cameraFake);
    devices.screen = std::move(screenFake);
    devices.transcriber = std::move(transcriberFake);
    devices.speaker = std::move(speakerFake);
    controller
        = std::make_unique<VivaController>(std::move(devices), FakeExaminer::factory(exam), timing);
    const auto panelLog = log;
    controller->setPanelFactory(
        [panelLog](VivaController &) { return std::make_unique<FakePanel>(panelLog); });
    controller->setRubricLibrary(rubrics.get());
    controller->configure(store.get(), settings.get(), kb.get());
}

ControllerRig::~ControllerRig() = default;

void ControllerRig::makeReady(bool ready)
{
    settings->setBackend(QStringLiteral("api"));
    settings->setApiKey(ready ? QStringLiteral("sk-test") : QString());
}

bool ControllerRig::finish(QCoro::Task<> &task, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!task.isReady() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return task.isReady();
}

bool ControllerRig::startViva(const QString &title)
{
    QCoro::Task<> task = controller->start(title);
    return finish(task) && controller->stage().is(VivaStage::Kind::presenting);
}

// The comparison is exact: after advance(2s) from a start at zero, wait for 2.0, not for a rounded
// value.
bool ControllerRig::tickTo(double seconds)
{
    return until([&] { return controller->elapsed() == seconds; });
}

QString ControllerRig::folder() const
{
    return controller->folder().value_or(QString());
}

bool ControllerRig::reachQuestion(const QString &question)
{
    if (!startViva())
        return false;
    // Kept in a member instead of awaited, because the turn request answered below comes up while
    // this operation is under way. The wait asks for exactly one logged turn, so the helper works
    // only on a rig whose examiner has had no turn request before.
    pendingEnd = controller->endPresentation();
    if (!until([&] { return exam->turns.size() == 1; }))
        return false;
    exam->turns.last()->succeed(
        FakeExaminer::turn(FakeExaminer::question(QStringLiteral("Thanks."), question)));
    return until([&] { return controller->stage().is(VivaStage::Kind::answering); });
}

std::optional<VivaSession> ControllerRig::stored() const
{
    const QByteArray bytes = readFile(folder() + QStringLiteral("/session.json"));
    if (bytes.isEmpty())
        return std::nullopt;
    return SessionFile::decode(bytes);
}
