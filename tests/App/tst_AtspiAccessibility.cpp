#include "App/TrackingFocusManager.h"
#include "Platform/Platform.h"
#include "Platform/freedesktop/AtspiAccessibility.h"
#include "ProcessGroup.h"
#include "TemporaryXdg.h"
#include "Xdotool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

// AT-SPI against a real GTK editor on a private session bus: focus comes from the editor's events or,
// before it told any, from asking it; the selection from its text; a stopped editor costs one time-out.
class tst_AtspiAccessibility : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    QProcess m_mousepad;
    AtspiAccessibility* m_accessibility = nullptr;

    static QString xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start("xdotool", arguments);
        tool.waitForFinished(15000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    qint64 pid() const { return m_mousepad.processId(); }

    AccessibleElementRef focusedElement() const { return m_accessibility->focusedElement(pid()).value_or(nullptr); }

    // The editor's focused objects as another program reads its tree, one a line.
    QString editorFocus() const
    {
        QProcess walker;
        walker.start(QStringLiteral(ATSPI_TREE), { QString::number(pid()), QStringLiteral("--focused") });
        return walker.waitForFinished(15000) ? QString::fromUtf8(walker.readAllStandardOutput()).trimmed() : QString();
    }

    bool editorHasTheFocus() const { return !editorFocus().isEmpty(); }

    QByteArray focusReport() const
    {
        return "the editor's focus, as another program reads it: [" + editorFocus().toUtf8() + "]";
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs an X server and a session bus");
        const QString file = m_xdg.root() + "/atspi.txt";
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("select me please");
        text.close();
        ProcessGroup::giveOwnGroup(m_mousepad); // stopped by one test
        m_mousepad.start("mousepad", { "--disable-server", file });
        QVERIFY(m_mousepad.waitForStarted());
        QVERIFY(Xdotool::activate(Xdotool::visibleWindow({ "--pid", QString::number(pid()) })));
        // We start listening after the editor took the focus: no event tells it, as when the focus
        // comes before a starting editor has learnt that we listen.
        QTRY_VERIFY_WITH_TIMEOUT(editorHasTheFocus(), 20000);
        auto accessibility = std::make_unique<AtspiAccessibility>();
        m_accessibility = accessibility.get();
        Platform::setAccessibility(std::move(accessibility));
    }

    void cleanupTestCase()
    {
        if (m_mousepad.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(pid()), SIGCONT);
        m_mousepad.kill();
        m_mousepad.waitForFinished();
    }

    void theEditorsFocusedElementAndSelection()
    {
        QVERIFY(m_accessibility->isTrusted());
        QVERIFY2(focusedElement(), focusReport());
        QCOMPARE(m_accessibility->stringAttribute(focusedElement(), Accessibility::Attribute::Role), std::optional<QString>("AXTextArea"));
        QCOMPARE(m_accessibility->selectedText(focusedElement()), std::optional<QString>(""));
        QCOMPARE(m_accessibility->selectedTextRange(focusedElement()), std::optional<qint64>(0));

        xdotool({ "key", "ctrl+a" });
        QTRY_COMPARE(m_accessibility->selectedText(focusedElement()), std::optional<QString>("select me please"));
        QCOMPARE(m_accessibility->selectedTextRange(focusedElement()), std::optional<qint64>(16));
        QVERIFY(m_accessibility->focusedWindow(pid()).value_or(nullptr));
    }

    void trackerTicksReadTheElement()
    {
        TrackingFocusManager focus;
        focus.updateFrontApp();
        QCOMPARE(focus.lastUserApp()->processIdentifier, pid());
        QCOMPARE(focus.capturedFocusedElement(), focusedElement());
    }

    void aStoppedProgramCostsOneTimeOutThenIsSkipped()
    {
        const AccessibleElementRef element = focusedElement();
        QVERIFY2(element, focusReport());
        ::kill(pid_t(pid()), SIGSTOP);

        QCOMPARE(m_accessibility->selectedText(element), std::nullopt);
        QVERIFY(m_accessibility->isSkipped(pid()));
        QElapsedTimer second;
        second.start();
        QCOMPARE(m_accessibility->selectedText(element), std::nullopt);
        QVERIFY(second.elapsed() < AtspiAccessibility::callTimeout.count());
        // The tick asks the program nothing: it still names the editor and keeps its element.
        TrackingFocusManager focus;
        focus.updateFrontApp();
        QCOMPARE(focus.capturedFocusedElement(), element);

        ::kill(pid_t(pid()), SIGCONT);
    }

    // The editor tells that its text lost the focus before a caller asks: the caller's callback
    // knows it, though this program had not read that word yet when the caller asked.
    void aFocusMoveToldBeforeTheCallIsKnownInItsCallback()
    {
        const QString editor = Xdotool::visibleWindow({ "--pid", QString::number(pid()) });
        // The editor told nothing of the focus it had when we started listening: it tells it anew.
        xdotool({ "windowminimize", "--sync", editor });
        QVERIFY(Xdotool::activate(editor));
        const bool told = QTest::qWaitFor(
            [this] { return m_accessibility->processIdentifier(m_accessibility->systemFocusedElement()) == pid(); }, 10000);
        QVERIFY2(told, focusReport());
        // Until the editor answers another program that nothing of it has the focus; neither that
        // nor xdotool runs this program's event loop (our own reads would take the word in).
        xdotool({ "windowminimize", "--sync", editor });
        const QDeadlineTimer deadline(20s);
        while (editorHasTheFocus() && !deadline.hasExpired()) { }
        QVERIFY(!editorHasTheFocus());

        std::optional<qint64> focused;
        m_accessibility->afterPendingFocusChanges([this, &focused] {
            focused = m_accessibility->processIdentifier(m_accessibility->systemFocusedElement());
        });
        QTRY_VERIFY(focused);
        QCOMPARE(*focused, 0);
        QVERIFY(Xdotool::activate(editor));
    }

    void trustRequestSwitchesTheDesktopsAccessibilityOn()
    {
        m_accessibility->requestTrust();
        QTRY_VERIFY([] {
            QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
            get << QString("org.a11y.Status") << QString("IsEnabled");
            const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
            return !reply.arguments().isEmpty() && reply.arguments().first().value<QDBusVariant>().variant().toBool();
        }());
    }
};

QTEST_MAIN(tst_AtspiAccessibility)
#include "tst_AtspiAccessibility.moc"
