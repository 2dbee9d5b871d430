#include "Platform/freedesktop/AtspiAccessibility.h"

#include <QCoreApplication>
#include <QTest>

// A session whose accessibility bus cannot be reached (at-spi2-core not running, or a stale
// address left behind): the app still starts, and every element read answers none.
class tst_AtspiAccessibilityNoBus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus");
        // The address libatspi tries before the X root window's and the session bus's.
        qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-no-accessibility-bus");
    }

    void startsWithoutTheBusAndSaysSo()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("No accessibility bus"));
        AtspiAccessibility accessibility;
        QVERIFY(!accessibility.systemFocusedElement());
        QCOMPARE(accessibility.focusedElement(qint64(QCoreApplication::applicationPid())), std::nullopt);
        QCOMPARE(accessibility.focusedWindow(qint64(QCoreApplication::applicationPid())), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(tst_AtspiAccessibilityNoBus)
#include "tst_AtspiAccessibilityNoBus.moc"
