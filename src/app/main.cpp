#include "selftest.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Before anything opens a display: the self test runs headless.
    SelfTest::runIfRequested(argc, argv);
    std::puts(
        "usage: kestova --selftest   (checks the examiner set-up; the main window comes later)");
    return 0;
}
