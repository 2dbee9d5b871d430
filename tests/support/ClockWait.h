#pragma once

#include <QTest>

// QTRY_VERIFY and QTRY_COMPARE count their time-out in polls 50 ms apart, not in time: where one
// look takes a while itself (a walk of another program's accessibility tree, a helper process, a
// KWin script), a 30 s wait runs for many minutes, into the test's own time-out. These count time.
#define CLOCK_WAIT_VERIFY(expression, timeout) \
    QVERIFY2(QTest::qWaitFor([&] { return bool(expression); }, timeout), "not true within the time-out: " #expression)

#define CLOCK_WAIT_COMPARE(actual, expected, timeout) \
    do { \
        static_cast<void>(QTest::qWaitFor([&] { return (actual) == (expected); }, timeout)); \
        QCOMPARE(actual, expected); \
    } while (false)
