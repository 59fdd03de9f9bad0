/*
 * Keeps the floating window in step with the viva controller. Controller signals and a 100 ms
 * timer both lead to refresh(), which takes a PanelState snapshot and hands it to the view when it
 * differs from the one shown. The timer runs from showPanel() to hidePanel(), while the signal
 * connections last as long as this object. In the other direction, a click on the view's button
 * becomes a call of the controller's endPresentation().
 */
#include "floatingpanelcontrol.h"

#include "floatingpanel.h"

#include <chrono>

namespace {

// Often enough for the level meter to move smoothly.
constexpr std::chrono::milliseconds pollInterval { 100 };

} // namespace

FloatingPanelControl::FloatingPanelControl(VivaController &controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_panel(std::make_unique<FloatingPanel>())
{
    connect(&m_controller, &VivaController::elapsedChanged, this, &FloatingPanelControl::refresh);
    connect(&m_controller, &VivaController::sessionChanged, this, &FloatingPanelControl::refresh);
    connect(
        &m_controller, &VivaController::interjectionChanged, this, &FloatingPanelControl::refresh);
    // The timer is set up but not started, so a panel that has not been shown costs no polling.
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &FloatingPanelControl::refresh);
    // The controller ignores a second press while the presentation is already ending.
    connect(m_panel->view(), &FloatingPanelView::endPresentationClicked, this,
        [this] { m_controller.endPresentation(); });
    refresh();
}

// Defined here because the header only forward-declares FloatingPanel, and unique_ptr needs the
// complete type to delete it.
FloatingPanelControl::~FloatingPanelControl() = default;

VivaController::PanelFactory FloatingPanelControl::factory(
    std::function<void(FloatingPanelControl &control)> created)
{
    // `created` moves into the closure because the factory is called after this function has
    // returned.
    return [created = std::move(created)](VivaController &controller) {
        auto control = std::make_unique<FloatingPanelControl>(controller);
        if (created)
            created(*control);
        return control;
    };
}

void FloatingPanelControl::showPanel()
{
    // Comes before the window appears: while hidden, the level and unfinished words were not
    // polled and may be out of date.
    refresh();
    m_poll.start();
    m_panel->showPanel();
}

void FloatingPanelControl::hidePanel()
{
    m_poll.stop();
    m_panel->hidePanel();
}

void FloatingPanelControl::bringAppToFront()
{
    if (m_bringAppToFront)
        m_bringAppToFront();
}

void FloatingPanelControl::setBringAppToFront(std::function<void()> activate)
{
    m_bringAppToFront = std::move(activate);
}

CameraPreview *FloatingPanelControl::preview() const
{
    return m_panel->view()->preview();
}

QRect FloatingPanelControl::globalFrame() const
{
    return m_panel->isVisible() ? m_panel->frameGeometry() : QRect();
}

PanelState FloatingPanelControl::stateOf(const VivaController &controller)
{
    PanelState state;
    state.elapsed = controller.elapsed();
    // Without a session the target stays unset, which the view treats as 15 minutes.
    if (const std::optional<VivaSession> &session = controller.session()) {
        state.targetMinutes = session->targetPresentationMinutes;
        if (!session->transcript.isEmpty())
            state.lastSegmentText = session->transcript.last().text;
    }
    state.interjection = controller.interjection();
    state.volatileText = controller.transcriber().volatileText();
    state.level = controller.transcriber().level();
    return state;
}

void FloatingPanelControl::refresh()
{
    const PanelState state = stateOf(m_controller);
    // The comparison spares the labels a restyle on polls where nothing changed.
    if (m_panel->view()->state() != state)
        m_panel->view()->setState(state);
}
