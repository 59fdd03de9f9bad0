/*
 * Turns values that can only be read into change signals. The constructor takes the starting
 * values, and a timer then calls poll(), which compares each value with the last one seen. A
 * change that reverses between two polls goes unnoticed.
 */
#include "captureprobe.h"

#include "vivacontroller.h"

#include <chrono>

namespace {

// Often enough for the level meter to move smoothly.
constexpr std::chrono::milliseconds pollInterval { 100 };

} // namespace

CaptureProbe::CaptureProbe(VivaController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    // Starting from the current values keeps the first poll from reporting them as changes.
    m_level = controller->transcriber().level();
    m_volatile = controller->transcriber().volatileText();
    m_speaking = controller->speaker().isSpeaking();
    m_timer.setInterval(pollInterval);
    connect(&m_timer, &QTimer::timeout, this, &CaptureProbe::poll);
    m_timer.start();
}

void CaptureProbe::poll()
{
    const float level = m_controller->transcriber().level();
    if (level != m_level) {
        // Stored before the signal, so a slot that calls level() gets the new value; the other two
        // follow the same order.
        m_level = level;
        Q_EMIT levelChanged(level);
    }
    const QString text = m_controller->transcriber().volatileText();
    if (text != m_volatile) {
        m_volatile = text;
        Q_EMIT volatileTextChanged(text);
    }
    const bool speaking = m_controller->speaker().isSpeaking();
    if (speaking != m_speaking) {
        m_speaking = speaking;
        Q_EMIT speakingChanged(speaking);
    }
}
