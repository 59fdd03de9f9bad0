#pragma once

// "kestova --selftest": one canned viva through the configured examiner backend, printed line by
// line, with no window, camera, microphone or screen.
namespace SelfTest {

// Returns at once without "--selftest" among the arguments; with it, runs the test on a
// QCoreApplication and ends the process: status 0 when it passed, 1 after "SELFTEST FAILED".
void runIfRequested(int argc, char **argv);

} // namespace SelfTest
