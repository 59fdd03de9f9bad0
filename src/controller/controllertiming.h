#pragma once

#include <chrono>
#include <functional>

// The one monotonic clock of a viva: the session origin, the ticker's elapsed time, recognition
// times and recorder start moments are all points on it.
using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;

// Seconds from `origin` to `moment` on the monotonic clock.
inline double secondsBetween(MonotonicTime origin, MonotonicTime moment)
{
    return std::chrono::duration<double>(moment - origin).count();
}

// Every fixed wait and interval the controller uses, in one place so that tests can shrink them.
struct ControllerTiming
{
    std::chrono::milliseconds tickInterval { 500 };
    std::chrono::milliseconds cameraWarmUp { 800 };
    std::chrono::milliseconds saveWindow { 2000 };
    std::chrono::milliseconds notesInterval { 75000 };
    std::chrono::milliseconds interjectionShown { 45000 };
    // Each device check at the start (camera and microphone, speech recognition).
    std::chrono::milliseconds accessLimit { 15000 };
    // The clock read for "now"; tests may drive it by hand.
    std::function<MonotonicTime()> now = [] { return MonotonicClock::now(); };
};
