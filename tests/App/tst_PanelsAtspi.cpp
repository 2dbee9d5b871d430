/*
 * Brings up the main panel, the detail panel and the preferences window on a real X server and
 * checks the names and roles that their controls show on the AT-SPI bus. initTestCase first
 * creates the content whose controls are looked for, then has a separate walker process read this
 * process's tree into m_tree. The tests filter that one snapshot through describe(), so they do
 * not depend on each other's order and see no later change of the windows. Without an X server or
 * a session bus the whole run is skipped.
 */
#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/PreferencesWindow.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "ShellFixture.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/PromptInputView.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>

namespace {

// Qt shows its widgets on the AT-SPI bus from the start, as with a screen reader running.
const bool accessibilityOn = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

// One line of the walker's output. The ancestors serve only to tell in a failure's message where
// the object sits.
struct AccessibleObject {
    bool focusable = false;
    bool showing = false;
    QString role;
    QString name;
    QString ancestors;
    QString describe() const { return QStringLiteral("%1 \"%2\" in %3").arg(role, name, ancestors); }
};

} // namespace

// The panels and the preferences window as a screen reader finds them on the desktop's AT-SPI
// bus: every control the keyboard can reach has a name, and what a control is shows in its role.
class tst_PanelsAtspi : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;
    // Filled by initTestCase and only read afterwards.
    QList<AccessibleObject> m_tree;

    // The tree as another process reads it, while this one answers its questions.
    QList<AccessibleObject> readTree()
    {
        // The walker's questions are answered by this process's event loop, so the wait below has
        // to keep that loop running; a blocking waitForFinished() would leave the walker without
        // answers.
        QProcess walker;
        walker.start(QStringLiteral(ATSPI_TREE), { QString::number(QCoreApplication::applicationPid()) });
        if (!walker.waitForStarted())
            return {};
        // Running out of time is only a warning: the lines written so far are still parsed, and
        // the QProcess destructor ends a walker that is still running.
        if (!QTest::qWaitFor([&] { return walker.state() == QProcess::NotRunning; }, 120000))
            qWarning("the walker did not finish");
        QList<AccessibleObject> objects;
        for (const QString& line : QString::fromUtf8(walker.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The fields are flags, role, name and ancestors. Empty fields are kept in this split,
            // so a control without a name still gives four and reaches the test that looks for it.
            // A line with another number of tabs is dropped.
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() != 4)
                continue;
            // The first character of the flags stands for focusable and the last for showing: "10"
            // is a control that can take the focus but is not showing.
            objects.append({ fields[0].startsWith(QLatin1Char('1')), fields[0].endsWith(QLatin1Char('1')), fields[1], fields[2], fields[3] });
        }
        return objects;
    }
    // The matching objects as readable lines, so that an empty list means no match and any other
    // list can go straight into a failure's message.
    QStringList describe(const std::function<bool(const AccessibleObject&)>& wanted) const
    {
        QStringList found;
        for (const AccessibleObject& object : m_tree) {
            if (wanted(object))
                found << object.describe();
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The variable is set while the program's globals are initialised, before main() creates
        // the application, because Qt reads it at its own start.
        QVERIFY(accessibilityOn);
        if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs an X server and a session bus");
        // The desktop's accessibility bus runs before Qt looks for it, as in a session with a
        // screen reader.
        const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
        m_fixture = std::make_unique<ShellFixture>(ShellFixture::Time::real);
        ContentViewModel& model = m_fixture->makeViewModel();
        ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("Meeting moved to Thursday")), std::nullopt, false, false);
        ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("teh quick brown fox")), std::nullopt, false, false);
        // Earlier prompts: the prompt offers them as suggestions, each with its remove button.
        PromptHistoryManager::shared().add(QStringLiteral("shorter"));
        // The delegate comes after the fixture and its view model, and cleanupTestCase takes them
        // down in the opposite order.
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        QTRY_VERIFY(m_delegate->panel() && m_delegate->panel()->isVisible());
        // Index 0 is the entry added first, so "Meeting moved to Thursday" becomes the starred row
        // and "teh quick brown fox" the selected one.
        model.setPinnedForSelection(0, true);
        model.selectClipboardItem(1, false, false, false);
        m_delegate->createDetailPanel();
        m_delegate->detailPanel()->show();
        m_delegate->showPreferencesWindow();
        QTRY_VERIFY(m_delegate->preferences() && m_delegate->preferences()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(m_delegate->detailPanel()));
        auto* detail = m_delegate->detailPanel()->findChild<ContentView*>();
        QVERIFY(detail);
        // The suggestions must be there before the tree is read, since their remove buttons are
        // among the controls looked for.
        QTRY_VERIFY(!detail->promptInput()->pills().isEmpty());
        // Qt joins the bus on its own time: the tree shows once it has.
        QVERIFY2(QTest::qWaitFor([this] {
                     // Each try starts a new walker and replaces the snapshot. A tree of one
                     // object or none counts as not there yet, which also covers a walker that
                     // could not start.
                     m_tree = readTree();
                     return m_tree.size() > 1;
                 }, 30000),
                 "the walker found no application of this process on the AT-SPI bus");
    }
    void cleanupTestCase()
    {
        m_delegate.reset();
        m_fixture.reset();
    }

    void everyFocusableControlHasAName()
    {
        // A name of white space alone counts as missing, and controls that are not showing are
        // left out.
        const QStringList offenders
            = describe([](const AccessibleObject& object) { return object.focusable && object.showing && object.name.trimmed().isEmpty(); });
        QVERIFY2(offenders.isEmpty(), qPrintable(QStringLiteral("focusable controls without a name:\n") + offenders.join(QLatin1Char('\n'))));
    }

    // Controls found by their names, with the role that says what they are.
    void controlsSayWhatTheyAre_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        // The names must match in full: a starred row is found only with the ", starred" at its
        // end.
        QTest::newRow("history row") << "list item" << "teh quick brown fox";
        QTest::newRow("starred history row") << "list item" << "Meeting moved to Thursday, starred";
        QTest::newRow("history list") << "list" << "Clipboard history";
        QTest::newRow("toolbar button") << "push button" << "Add clipboard item";
        QTest::newRow("pin") << "push button" << "Pin window";
        QTest::newRow("prompt") << "text" << "Prompt";
        QTest::newRow("original text") << "text" << "Original";
        QTest::newRow("provider") << "push button" << "AI provider and model";
        QTest::newRow("paste") << "push button" << "Paste";
        QTest::newRow("the empty result") << "label" << "Nothing here yet";
        QTest::newRow("a suggestion's remove button") << "push button" << "Remove from history";
    }
    void controlsSayWhatTheyAre()
    {
        QFETCH(QString, role);
        QFETCH(QString, name);
        // Collected for the message alone. If "Pin window" had the role "check box", this list
        // would show that role while the search for a push button below finds nothing.
        const QStringList named = describe([&](const AccessibleObject& object) { return object.name == name; });
        QVERIFY2(!describe([&](const AccessibleObject& object) { return object.name == name && object.role == role; }).isEmpty(),
                 qPrintable(QStringLiteral("no %1 named \"%2\"; with that name: %3").arg(role, name, named.join(QStringLiteral("; ")))));
    }

    void noButtonCarriesAnotherLabel()
    {
        // "Nothing here yet" belongs to a label, as the test above expects, so a button must not
        // carry it as well.
        const QStringList wrong = describe([](const AccessibleObject& object) {
            return object.role == QLatin1String("push button")
                && (object.name == QLatin1String("Show History") || object.name == QLatin1String("Nothing here yet"));
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(tst_PanelsAtspi)
#include "tst_PanelsAtspi.moc"
