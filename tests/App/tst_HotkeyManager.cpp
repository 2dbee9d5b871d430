/*
 * Runs HotkeyManager on a registrar held in memory and a scheduler turned by hand, so that no
 * desktop is needed. A GlobalHotkey goes in as a key code and modifier bits, the registrar lists
 * the chord it became among its grabs, and a press made on the registrar reaches the callback when
 * the scheduler runs its pending work. Refusals are set on the registrar before the call that is
 * to meet them, and signal spies count what the manager announces. The objects are built anew for
 * every test and data row.
 */
#include "App/HotkeyManager.h"
#include "InMemoryHotkeyRegistrar.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// What the default, GlobalHotkey {}, becomes at the registrar.
const QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);
// What { 11, 0x800 } becomes at the registrar: key code 11 is B, and 0x800 is Alt.
const QKeyCombination altB(Qt::AltModifier, Qt::Key_B);
} // namespace

// Registration on the in-memory registrar: one grab at a time, presses on a later turn, refusals kept.
class tst_HotkeyManager : public QObject {
    Q_OBJECT

    ManualScheduler* m_scheduler = nullptr;
    // Declared before the manager, which is built on it, so that it is destroyed after it.
    std::unique_ptr<InMemoryHotkeyRegistrar> m_registrar;
    std::unique_ptr<HotkeyManager> m_manager;
    int m_first = 0;
    int m_second = 0;

private Q_SLOTS:
    void init()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        // The plain pointer is taken before the move, which leaves the unique_ptr empty; the tests
        // need it to run the pending work.
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        m_registrar = std::make_unique<InMemoryHotkeyRegistrar>();
        m_manager = std::make_unique<HotkeyManager>(*m_registrar);
        m_first = m_second = 0;
    }

    // The manager goes before the next init() replaces m_registrar, which would otherwise destroy
    // the registrar under a manager built on it.
    void cleanup() { m_manager.reset(); }

    void invalidHotkeyRegistersTheDefaultWhole()
    {
        // An invalid hot key is not mended part by part: the default's key and modifiers replace
        // both 99 and 0x100, and the registration counts as a success with no failure message.
        QVERIFY(m_manager->registerHotkey({ 99, 0x100 }, [] {}));
        QCOMPARE(m_registrar->grabs(), QList { ctrlShiftV });
        QVERIFY(m_manager->isRegistered());
        QCOMPARE(m_manager->failureMessage(), QString());
    }

    void pressRunsTheCallbackOnALaterTurn()
    {
        m_manager->registerHotkey({ 11, 0x800 }, [this] { ++m_first; });
        QCOMPARE(m_registrar->grabs(), QList { altB });
        m_registrar->press(altB);
        // The press is merely queued so far; the callback runs from the scheduler, not from inside
        // the registrar's call.
        QCOMPARE(m_first, 0);
        m_scheduler->runPending();
        QCOMPARE(m_first, 1);
        // A chord that is not grabbed leaves the count at 1.
        m_registrar->press(ctrlShiftV);
        m_scheduler->runPending();
        QCOMPARE(m_first, 1);
    }

    // A change keeps the callback; a refused one puts the previous hot key back without a note.
    void changeFallsBackToThePreviousHotkey()
    {
        m_manager->registerHotkey({}, [this] { ++m_first; });
        QSignalSpy failures(m_manager.get(), &HotkeyManager::registrationFailed);
        m_registrar->setTakenByOtherProgram(altB);
        // Alt + B is taken, so the change returns false and Ctrl + Shift + V is grabbed again. The
        // return value is how the caller learns of it: registrationFailed stays silent, since a
        // hot key is still in force.
        QVERIFY(!m_manager->changeHotkey({ 11, 0x800 }));
        QCOMPARE(m_registrar->grabs(), QList { ctrlShiftV });
        QVERIFY(m_manager->isRegistered());
        QCOMPARE(failures.count(), 0);
        // changeHotkey() takes no callback, so the count reaching 1 below shows that the one given
        // at registration moved on to Ctrl + Shift + Q.
        QVERIFY(m_manager->changeHotkey({ 12, 0x300 }));
        const QKeyCombination ctrlShiftQ(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q);
        QCOMPARE(m_registrar->grabs(), QList { ctrlShiftQ });
        m_registrar->press(ctrlShiftQ);
        m_scheduler->runPending();
        QCOMPARE(m_first, 1);
    }

    void secondRegistrationReplacesTheFirst()
    {
        m_manager->registerHotkey({}, [this] { ++m_first; });
        // The chord is the same both times, so the two counters tell which callback is in force:
        // the second alone.
        m_manager->registerHotkey({}, [this] { ++m_second; });
        QCOMPARE(m_registrar->grabs(), QList { ctrlShiftV });
        m_registrar->press(ctrlShiftV);
        m_scheduler->runPending();
        QCOMPARE(m_first, 0);
        QCOMPARE(m_second, 1);
    }

    void nothingFiresAfterUnregister()
    {
        m_manager->registerHotkey({}, [this] { ++m_first; });
        m_registrar->press(ctrlShiftV); // handled only after the unregistration
        // The first press is already queued here, so releasing the grab is not enough: the queued
        // work must also find that it no longer applies. The press after it meets no grab at all.
        m_manager->unregister();
        m_registrar->press(ctrlShiftV);
        m_scheduler->runPending();
        QCOMPARE(m_first, 0);
        QVERIFY(m_registrar->grabs().isEmpty());
        QVERIFY(!m_manager->isRegistered());
    }

    void refusalIsKeptWithItsMessage_data()
    {
        QTest::addColumn<HotkeyRegistration>("refusal");
        QTest::addColumn<QString>("message");
        QTest::newRow("in use") << HotkeyRegistration::inUse
                                << "Ctrl + Shift + V is already used by another program. Choose another one in Preferences.";
        QTest::newRow("not on the keyboard") << HotkeyRegistration::notOnKeyboard
                                             << "Ctrl + Shift + V cannot be typed on this keyboard. Choose another one in Preferences.";
        // Without global hot keys there is nothing the user could choose instead, so the refusal
        // has no message.
        QTest::newRow("no X11 session") << HotkeyRegistration::unsupported << QString();
        QTest::newRow("not bound by the desktop")
            << HotkeyRegistration::notBoundByDesktop
            << QStringLiteral("The desktop did not give Quorvel Ctrl + Shift + V. Set the key of \u201cGrab the selected text and open Quorvel\u201d in the desktop's shortcut settings.");
    }

    void refusalIsKeptWithItsMessage()
    {
        QFETCH(HotkeyRegistration, refusal);
        QFETCH(QString, message);
        QSignalSpy changes(m_manager.get(), &HotkeyManager::failureChanged);
        // The scripted result serves one registration, which is why the second one below succeeds
        // without resetting it.
        m_registrar->setNextResult(refusal);
        QVERIFY(!m_manager->registerHotkey({}, [this] { ++m_first; }));
        QVERIFY(!m_manager->isRegistered());
        QVERIFY(m_registrar->grabs().isEmpty());
        QCOMPARE(m_manager->failureMessage(), message);
        // failureChanged follows the message, not the refusal: for the unsupported row it stays
        // empty, and no change is announced.
        QCOMPARE(changes.size(), message.isEmpty() ? 0 : 1);
        m_registrar->press(ctrlShiftV);
        m_scheduler->runPending();
        QCOMPARE(m_first, 0);

        // The next registration (a changed configuration) tries again and clears the failure.
        QVERIFY(m_manager->registerHotkey({ 11, 0x800 }, [this] { ++m_second; }));
        QCOMPARE(m_manager->failureMessage(), QString());
        // One signal for the message set and one for the message cleared, or none where it was
        // empty throughout.
        QCOMPARE(changes.size(), message.isEmpty() ? 0 : 2);
    }

    // A retry registers the refused hot key once it is free, quietly while it is not; the
    // desktop's own refusals are left to its settings.
    void retryRefused_data()
    {
        QTest::addColumn<HotkeyRegistration>("refusal");
        QTest::addColumn<bool>("freeAtRetry");
        QTest::addColumn<bool>("registered");
        QTest::newRow("in use, let go") << HotkeyRegistration::inUse << true << true;
        QTest::newRow("in use, still held") << HotkeyRegistration::inUse << false << false;
        QTest::newRow("not on the keyboard, on it now") << HotkeyRegistration::notOnKeyboard << true << true;
        QTest::newRow("not bound by the desktop") << HotkeyRegistration::notBoundByDesktop << true << false;
        QTest::newRow("no global hot keys") << HotkeyRegistration::unsupported << true << false;
    }
    void retryRefused()
    {
        QFETCH(HotkeyRegistration, refusal);
        QFETCH(bool, freeAtRetry);
        QFETCH(bool, registered);
        m_registrar->setNextResult(refusal);
        QVERIFY(!m_manager->registerHotkey({}, [this] { ++m_first; }));
        // The refused first attempt is already counted, so the checks below measure what the
        // retries add.
        const int registrations = m_registrar->registrationCount();
        QSignalSpy failures(m_manager.get(), &HotkeyManager::registrationFailed);
        if (!freeAtRetry)
            m_registrar->setNextResult(refusal);

        QCOMPARE(m_manager->retryRefused(), registered);
        QCOMPARE(m_manager->isRegistered(), registered);
        // An empty message means success, except for the unsupported refusal, which had none to
        // begin with.
        QCOMPARE(m_manager->failureMessage().isEmpty(), registered || refusal == HotkeyRegistration::unsupported);
        QCOMPARE(failures.size(), 0);
        const bool retriable = refusal == HotkeyRegistration::inUse || refusal == HotkeyRegistration::notOnKeyboard;
        // A retry asks the registrar again for a key in use or missing from the keyboard. For the
        // other two refusals it must return false without a registration, even though the
        // registrar would now accept one.
        QCOMPARE(m_registrar->registrationCount(), registrations + (retriable ? 1 : 0));
        m_registrar->press(ctrlShiftV);
        m_scheduler->runPending();
        QCOMPARE(m_first, registered ? 1 : 0);
        // Once registered, nothing is tried again.
        const int afterRetry = m_registrar->registrationCount();
        m_manager->retryRefused();
        // "In use, still held" is the one row where a second retry reaches the registrar: it is
        // retriable and not yet registered. The rows that succeeded have nothing left to retry,
        // and the desktop's refusals are not retried at all.
        QCOMPARE(m_registrar->registrationCount() - afterRetry, retriable && !registered ? 1 : 0);
    }

    void refusedByAnotherProgram()
    {
        // Unlike a scripted result, this lasts: both registrations of the chord below are refused.
        m_registrar->setTakenByOtherProgram(ctrlShiftV);
        QSignalSpy failures(m_manager.get(), &HotkeyManager::registrationFailed);
        QVERIFY(!m_manager->registerHotkey({}, [] {}));
        QVERIFY(m_manager->failureMessage().startsWith("Ctrl + Shift + V is already used"));
        // Each failed registration is told, also when the message is the same as before.
        QVERIFY(!m_manager->registerHotkey({}, [] {}));
        QCOMPARE(failures.size(), 2);
        // The signal carries the same text that failureMessage() returns.
        QCOMPARE(failures.last().first().toString(), m_manager->failureMessage());
        QVERIFY(m_manager->registerHotkey({ 11, 0x800 }, [] {}));
        QCOMPARE(m_registrar->grabs(), QList { altB });
    }

    void registrationLostWhenTheKeyboardChanges()
    {
        QVERIFY(m_manager->registerHotkey({ 11, 0x800 }, [this] { ++m_first; }));
        QSignalSpy failures(m_manager.get(), &HotkeyManager::registrationFailed);
        // The registrar takes back a grab it had granted. The manager treats this like a refused
        // registration: no longer registered, a message naming the chord, one registrationFailed,
        // and no callback for later presses.
        m_registrar->loseRegistration(HotkeyRegistration::inUse);
        QVERIFY(!m_manager->isRegistered());
        QCOMPARE(m_manager->failureMessage(), QString("Alt + B is already used by another program. Choose another one in Preferences."));
        QCOMPARE(failures.size(), 1);
        m_registrar->press(altB);
        m_scheduler->runPending();
        QCOMPARE(m_first, 0);
    }

    // The user binds the key anew in the desktop's settings: any key is theirs and clears the
    // failure; none left is a failure. Each change is announced for what shows the key.
    void desktopRebindingIsFollowed()
    {
        m_registrar->setNextResult(HotkeyRegistration::registered);
        QVERIFY(m_manager->registerHotkey({}, [this] { ++m_first; }));
        QSignalSpy bindings(m_manager.get(), &HotkeyManager::bindingChanged);
        QSignalSpy failures(m_manager.get(), &HotkeyManager::registrationFailed);

        // An empty binding means the desktop has no key left for the action.
        m_registrar->rebindInDesktop(QString());
        QVERIFY(!m_manager->isRegistered());
        QVERIFY(m_manager->failureMessage().contains(QStringLiteral("desktop's shortcut settings")));
        QCOMPARE(failures.size(), 1);

        m_registrar->rebindInDesktop(QStringLiteral("Meta+V"));
        QVERIFY(m_manager->isRegistered());
        QCOMPARE(m_manager->failureMessage(), QString());
        // The user is told the desktop's key, not the Ctrl + Shift + V that was asked for.
        QCOMPARE(m_manager->keyToPress(GlobalHotkey {}), QStringLiteral("Meta+V"));
        // Losing the key and getting a new one are both announced, which makes two; the failure
        // count stays at 1, because the new key is no failure.
        QCOMPARE(bindings.size(), 2);
        QCOMPARE(failures.size(), 1);
    }

    // What the user is told to press: the chosen chord, the desktop's binding where the desktop
    // binds it, nothing where only a desktop shortcut can run Quorvel.
    void keyToPress_data()
    {
        QTest::addColumn<bool>("offers");
        QTest::addColumn<QString>("binding");
        QTest::addColumn<QString>("key");
        // Our own chord is spelled out with spaces around the plus, while the desktop's binding is
        // passed on as the desktop words it.
        QTest::newRow("chord taken by us") << true << QString() << "Alt + B";
        QTest::newRow("bound by the desktop") << true << "Meta+V" << "Meta+V";
        QTest::newRow("desktop shortcut only") << false << QString() << QString();
    }
    void keyToPress()
    {
        QFETCH(bool, offers);
        QFETCH(QString, binding);
        QFETCH(QString, key);
        m_registrar->setOffersGlobalHotkeys(offers);
        if (!binding.isEmpty())
            m_registrar->rebindInDesktop(binding);
        // Nothing has been registered here: the answer comes from what the registrar offers and
        // binds, and otherwise from the chord passed in.
        QCOMPARE(m_manager->keyToPress(GlobalHotkey { 11, 0x800 }), key);
    }

    void unregisterClearsTheFailure()
    {
        m_registrar->setTakenByOtherProgram(ctrlShiftV);
        m_manager->registerHotkey({}, [] {});
        // Spied on after the refusal, so the one change counted is the clearing.
        QSignalSpy changes(m_manager.get(), &HotkeyManager::failureChanged);
        m_manager->unregister();
        QCOMPARE(m_manager->failureMessage(), QString());
        QCOMPARE(changes.size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_HotkeyManager)
#include "tst_HotkeyManager.moc"
