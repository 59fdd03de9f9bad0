#pragma once

#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>

// QTEST_GUILESS_MAIN for test programs that play sound through Qt Multimedia: the program ends
// without running exit-time destructors, because Qt 6.4's PulseAudio engine can abort in its
// own (an assertion in pa_pdispatch_run while it stops its main loop), after every test passed.
#define KESTOVA_TEST_MAIN_QUICK_EXIT(TestObject)                                                   \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        int result = 0;                                                                            \
        {                                                                                          \
            QCoreApplication app(argc, argv);                                                      \
            TestObject tc;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            result = QTest::qExec(&tc, argc, argv);                                                \
        }                                                                                          \
        std::fflush(nullptr);                                                                      \
        std::_Exit(result);                                                                        \
    }
