/*
 * Drives the automation manager's paste-back against in-memory platform services and a hand-moved
 * clock, so spacing and waiting are tested without real sleeping. Before each test or data row,
 * init() builds a fresh platform, lets the focus tracker see the editor in front, then puts our
 * own program in front and text on the pasteboard. A test bends one of those conditions, builds a
 * manager over the tracker, and reads back the recorded keys, activations and focus requests.
 * Pauses taken by the manager advance the shared clock and run an optional hook, which is how a
 * test changes the desktop in the middle of a paste. The last two tests cover hiding our panels
 * before a paste and starting the desktop's accessibility settings program.
 */
#include "AutomationTestPlatform.h"

#include "App/PanelHost.h"
#include "App/SystemAutomationManager.h"
#include "App/TrackingFocusManager.h"
#include "Model/AppSettings.h"
#include "Model/PanelEvents.h"
#include "InMemoryWindowSystem.h"
#include "Platform/PasteboardType.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <map>

using namespace std::chrono_literals;

namespace {

// The shell's panels, as the paste finds them.
struct Panels : PanelHost {
    // The interface hands out mutable windows from const getters, hence the casts. The windows are
    // plain members, so these pointers are valid only while the Panels object lives.
    QWindow* mainPanelWindow() const override { return const_cast<QWindow*>(&main); }
    QWindow* detailPanelWindow() const override { return const_cast<QWindow*>(&detail); }
    QWindow* preferencesWindowHandle() const override { return const_cast<QWindow*>(&preferences); }
    void createDetailPanel() override { }

    QWindow main;
    QWindow detail;
    QWindow preferences;
};

// One way for a paste to be refused per value; refusalsReleaseTheGate() turns each into the
// platform state that causes it.
enum class Refusal { Untrusted, NothingPasteable, NoTarget, TargetNeverActive, WindowIdOfAnotherProgram };

} // namespace

// Lets QTest store a Refusal in a data column. The macro specialises a Qt template, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Refusal)

// Paste-back: the gate, the refusals in their order, our panels, and the keys each target gets.
class tst_PasteToTarget : public QObject {
    Q_OBJECT

    std::unique_ptr<AutomationTestPlatform> m_platform;
    // Managers hold a bare pointer to this tracker, so it must outlive them and must not be
    // replaced once a manager has been made.
    std::unique_ptr<TrackingFocusManager> m_tracker;
    // Runs inside every pause, after the clock has moved; empty means nothing happens during a
    // pause.
    std::function<void()> m_onPause;

    // Builds a manager on the current tracker. Any test that swaps m_tracker has to do so before
    // calling this, because the pointer is read here once.
    SystemAutomationManager manager()
    {
        // Stands in for sleeping: time jumps by the requested duration first, so the hook already
        // sees the new time when it decides what to change.
        return SystemAutomationManager(nullptr, m_tracker.get(), [this](std::chrono::milliseconds duration) {
            m_platform->clock->advance(duration);
            if (m_onPause)
                m_onPause();
        });
    }

    void writeText(const QString& text)
    {
        PasteboardItem item;
        item.setString(PasteboardType::string, text);
        m_platform->pasteboard->writeItem(item);
    }

    // Narrowed to int because QCOMPARE wants both sides to have the same type, and the expected
    // counts are int literals.
    int posted() const { return int(m_platform->keyEvents->posted.size()); }

private Q_SLOTS:
    void init()
    {
        m_platform = std::make_unique<AutomationTestPlatform>();
        m_tracker = std::make_unique<TrackingFocusManager>();
        // The editor was in front; now our panel is.
        m_tracker->updateFrontApp();
        // Has to follow updateFrontApp(): the tracker must record the editor as the paste target
        // before our own program takes the front.
        m_platform->workspace->frontmost = AutomationTestPlatform::self();
        writeText("result");
        // Hooks capture locals of the test that set them by reference, so one left over would
        // reach into a finished function.
        m_onPause = nullptr;
    }

    // Follows one manager through four calls: the first is admitted, the one 10 ms later is
    // refused, and the next two are admitted, giving three posted chords. The third call comes
    // only 20 ms after the refused one but at least 30 ms after the first.
    void theGateSpacesPastes()
    {
        auto automation = manager();
        QVERIFY(automation.pasteToTarget());
        QCOMPARE(m_platform->workspace->activations, QList<RunningApplication> { AutomationTestPlatform::editor() });
        m_platform->clock->advance(10ms);
        QVERIFY(!automation.pasteToTarget());
        m_platform->clock->advance(20ms);
        QVERIFY(automation.pasteToTarget());
        m_platform->clock->advance(40ms);
        QVERIFY(automation.pasteToTarget());
        QCOMPARE(posted(), 3);
        QCOMPARE(m_platform->keyEvents->posted.first().chord, (KeyEvents::Chord { KeyEvents::Key::V, true, false }));
        QCOMPARE(m_platform->keyEvents->posted.first().window, AutomationTestPlatform::editor().window);
    }

    // The target does not come forward by itself, so the outer paste has to pause, and the hook
    // tries a second paste from inside that pause.
    void aPasteUnderWayRefusesAnother()
    {
        auto automation = manager();
        m_platform->workspace->activates = false;
        // Empty until the inner call has returned, so the final comparison tells "refused" apart
        // from "never tried".
        std::optional<bool> nested;
        m_onPause = [&] {
            if (!nested)
                nested = automation.pasteToTarget();
            // Brings the editor forward after the inner attempt, which lets the outer paste finish
            // and post its single chord.
            m_platform->workspace->frontmost = AutomationTestPlatform::editor();
        };
        QVERIFY(automation.pasteToTarget());
        QCOMPARE(nested, std::optional<bool>(false));
        QCOMPARE(posted(), 1);
    }

    void refusalsReleaseTheGate_data()
    {
        QTest::addColumn<Refusal>("refusal");
        QTest::newRow("not trusted") << Refusal::Untrusted;
        QTest::newRow("nothing pasteable") << Refusal::NothingPasteable;
        QTest::newRow("no target") << Refusal::NoTarget;
        QTest::newRow("the target never becomes active") << Refusal::TargetNeverActive;
        QTest::newRow("its window id now names another program's window") << Refusal::WindowIdOfAnotherProgram;
    }
    // Each row sets up one refusal, checks that no key was posted, repairs all the conditions at
    // once, and expects a later paste to go through. A gate left closed by the refusal would fail
    // that last step.
    void refusalsReleaseTheGate()
    {
        QFETCH(Refusal, refusal);
        switch (refusal) {
        case Refusal::Untrusted: m_platform->accessibility->trusted = false; break;
        case Refusal::NothingPasteable: {
            PasteboardItem promise;
            promise.setData("application/x-file-promise", "later");
            m_platform->pasteboard->writeItem(promise);
            break;
        }
        // A new tracker has seen no program, so there is no target. It is replaced before
        // manager() takes its pointer.
        case Refusal::NoTarget: m_tracker = std::make_unique<TrackingFocusManager>(); break;
        case Refusal::TargetNeverActive: m_platform->workspace->activates = false; break;
        // Same window id as the editor but process 5555. Activation is switched off so that the
        // stranger stays in front; matching on the window id alone would send it the keys.
        case Refusal::WindowIdOfAnotherProgram: {
            m_platform->workspace->activates = false;
            RunningApplication stranger = AutomationTestPlatform::editor();
            stranger.processIdentifier = 5555;
            m_platform->workspace->frontmost = stranger;
            break;
        }
        }
        auto automation = manager();
        QVERIFY(!automation.pasteToTarget());
        QCOMPARE(posted(), 0);
        m_platform->accessibility->trusted = true;
        writeText("result");
        m_tracker->setLastUserApp(AutomationTestPlatform::editor());
        m_platform->workspace->activates = true;
        // The gate admitted the paste before the refusal: 10 ms after admission it still spaces pastes.
        if (refusal != Refusal::TargetNeverActive && refusal != Refusal::WindowIdOfAnotherProgram) {
            // The two excluded rows are refused only after waiting for the target, and that wait
            // has already moved the clock, so 10 ms more would not fall inside the spacing.
            m_platform->clock->advance(10ms);
            QVERIFY(!automation.pasteToTarget());
        }
        // Together with the 10 ms above, 40 ms or more have passed since the refused paste was
        // admitted.
        m_platform->clock->advance(30ms);
        QVERIFY(automation.pasteToTarget());
        QCOMPARE(posted(), 1);
    }

    // A busy desktop gives the target the keyboard back late: the keys wait for it, up to a bound.
    void theKeysWaitForTheTarget_data()
    {
        QTest::addColumn<int>("backAfterMs");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("at once") << 0 << true;
        QTest::newRow("after a second") << 1000 << true;
        // The bound is inclusive: a target that returns exactly then still gets the keys, while
        // one 20 ms later gets none.
        QTest::newRow("at the bound") << int(SystemAutomationManager::activationPatience.count()) << true;
        QTest::newRow("past the bound") << int(SystemAutomationManager::activationPatience.count()) + 20 << false;
    }
    void theKeysWaitForTheTarget()
    {
        QFETCH(int, backAfterMs);
        QFETCH(bool, pasted);
        m_platform->workspace->activates = false;
        // A fixed moment on the fake clock, taken before the paste starts; comeBack compares
        // against it after each pause.
        const std::chrono::nanoseconds back = m_platform->clock->uptime() + std::chrono::milliseconds(backAfterMs);
        const auto comeBack = [&] {
            if (m_platform->clock->uptime() >= back)
                m_platform->workspace->frontmost = AutomationTestPlatform::editor();
        };
        // Covers the row with 0 ms: the editor is already in front when the paste begins, so
        // success does not depend on a pause happening.
        comeBack();
        m_onPause = comeBack;
        QCOMPARE(manager().pasteToTarget(), pasted);
        QCOMPARE(posted(), pasted ? 1 : 0);
    }

    void onlyTheTargetsOwnElementIsFocused_data()
    {
        QTest::addColumn<qint64>("capturedOwner");
        QTest::addColumn<bool>("capturedFocused");
        QTest::newRow("the target's element") << AutomationTestPlatform::editor().processIdentifier << true;
        QTest::newRow("another program's element") << qint64(999) << false;
    }
    // Checks which element is asked to take focus. The tracker captures one element, then the
    // window is switched to another; the captured one is used only if its process is the target's,
    // otherwise the window's current one.
    void onlyTheTargetsOwnElementIsFocused()
    {
        QFETCH(qint64, capturedOwner);
        QFETCH(bool, capturedFocused);
        auto window = std::make_shared<InMemoryAccessibleElement>();
        auto captured = std::make_shared<InMemoryAccessibleElement>();
        captured->processIdentifier = capturedOwner;
        auto current = std::make_shared<InMemoryAccessibleElement>();
        current->processIdentifier = AutomationTestPlatform::editor().processIdentifier;
        window->focusedElement = AccessibleElementRef(captured);
        auto& program = m_platform->accessibility->programs[AutomationTestPlatform::editor().processIdentifier];
        program.focusedWindow = AccessibleElementRef(window);
        // init() left our program in front, so the editor goes back for a moment to let the
        // tracker capture the element.
        m_platform->workspace->frontmost = AutomationTestPlatform::editor();
        m_tracker->updateFrontApp();
        // The editor's window now reads a different focused element than the captured one.
        window->focusedElement = AccessibleElementRef(current);
        m_platform->workspace->frontmost = AutomationTestPlatform::self();

        QVERIFY(manager().pasteToTarget());
        const AccessibleElementRef expected = capturedFocused ? AccessibleElementRef(captured) : AccessibleElementRef(current);
        // value(0) yields an empty reference when no request was made, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(m_platform->accessibility->focusRequests.value(0), expected);
    }

    void terminalsGetPrimaryAndShiftInsert_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("an editor") << "Mousepad" << false;
        QTest::newRow("GNOME Terminal") << "Gnome-terminal" << true;
        QTest::newRow("xterm") << "XTerm" << true;
    }
    void terminalsGetPrimaryAndShiftInsert()
    {
        QFETCH(QString, windowClass);
        QFETCH(bool, terminal);
        RunningApplication target = AutomationTestPlatform::editor();
        target.windowClass = windowClass;
        // Replaces the target recorded by init() with a copy that differs only in its window
        // class, the one input under test.
        m_tracker->setLastUserApp(target);
        QVERIFY(manager().pasteToTarget());
        const KeyEvents::Chord expected = terminal ? KeyEvents::Chord { KeyEvents::Key::Insert, false, true }
                                                   : KeyEvents::Chord { KeyEvents::Key::V, true, false };
        QCOMPARE(m_platform->keyEvents->posted.value(0).chord, expected);
        // Shift+Insert in a terminal inserts the primary selection, not the clipboard, so the text
        // must be written there too. For other targets the user's selection stays untouched.
        QCOMPARE(m_platform->primary->written, terminal ? QStringList { "result" } : QStringList {});
    }

    void ownPanelsHide_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("keyWindow");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("main panel key") << false << "main" << true;
        QTest::newRow("detail panel key") << false << "detail" << true;
        QTest::newRow("pinned") << true << "main" << false;
        QTest::newRow("preferences key") << false << "preferences" << false;
        QTest::newRow("no window of ours key") << false << "none" << true;
    }
    // Both panels hide or stay together, whichever of them is key. Pinning, or having preferences
    // as the key window, keeps them; the preferences window stays visible in every row.
    void ownPanelsHide()
    {
        QFETCH(bool, pinned);
        QFETCH(QString, keyWindow);
        QFETCH(bool, hidden);
        Platform::userDefaults().setValue(AppSettings::mainWindowPinnedKey, pinned);
        auto* windows = AutomationTestPlatform::install<InMemoryWindowSystem>(Platform::setWindowSystem);
        Panels panels;
        for (QWindow* window : { &panels.main, &panels.detail, &panels.preferences })
            windows->place(window, QRectF(0, 0, 280, 480));
        const std::map<QString, QWindow*> keys { { "main", &panels.main }, { "detail", &panels.detail },
                                                 { "preferences", &panels.preferences }, { "none", nullptr } };
        // "none" maps to a null window, meaning that no window of ours is key.
        windows->activate(keys.at(keyWindow));
        int announcements = 0;
        // Serves as the connection's context. It is destroyed before the counter it guards, which
        // ends the connection to the shared event object before the lambda's reference goes stale.
        QObject observer;
        QObject::connect(&PanelEvents::shared(), &PanelEvents::windowDidHide, &observer, [&] { ++announcements; });
        auto automation = manager();
        automation.setPanelHost(&panels);

        automation.prepareForPaste();

        QCOMPARE(windows->isVisible(&panels.main), !hidden);
        QCOMPARE(windows->isVisible(&panels.detail), !hidden);
        QVERIFY(windows->isVisible(&panels.preferences));
        // Announced on a later turn, never at once.
        QCOMPARE(announcements, 0);
        // Turns the event loop so the queued announcement can arrive: one for both panels
        // together, or none if they stayed.
        QTest::qWait(0);
        QCOMPARE(announcements, hidden ? 1 : 0);
    }

    void accessibilitySettingsOpenWhereTheDesktopHasThem()
    {
        QTemporaryDir bin;
        const QString program = bin.filePath("xfce4-accessibility-settings");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // $0 is the script's own path, so running it leaves a ".ran" file beside it. touch is
        // given by full path because PATH will hold only the temporary folder.
        script.write("#!/bin/sh\n/usr/bin/touch \"$0.ran\"\n");
        // Closed before it is run, both to flush the text and because Linux refuses to execute a
        // file still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        manager().openAccessibilitySettings();
        qputenv("PATH", path);
        // The script runs as a separate process, so its mark is polled for instead of being
        // expected at once.
        QTRY_VERIFY(QFile::exists(program + ".ran"));
    }
};

QTEST_MAIN(tst_PasteToTarget)
#include "tst_PasteToTarget.moc"
