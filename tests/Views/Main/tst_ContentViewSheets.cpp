/*
 * Exercises the hot-key and permission sheets as a user meets them: real dialogs are built, their
 * boxes, keys and buttons are operated, and the callbacks they fire are compared with the expected
 * answers. Widgets are reached by object name through child. HotkeySheet prepares the session
 * before it builds the dialog and collects the completions, while the permission tests take their
 * trust state and clock from a WorkflowFixture, so that polling is driven by advancing a
 * scheduler. Two tests go through a ContentView instead, to check that the view model's flags
 * bring the sheets up and take them away.
 */
#include "ScaledApplicationFont.h"
#include "WorkflowFixture.h"

#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Model/EditingChords.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "ScriptedDialogPresenter.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewSheets.h"
#include "Views/Main/HotkeySetupModal.h"
#include "Views/Main/PermissionModal.h"
#include "InMemoryHotkeyRegistrar.h"
#include "Workflow/ContentViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The search goes through all descendants and matches both type and object name. It yields null
// when either differs, and most callers dereference the result at once, so renaming a widget in a
// sheet means renaming it here too.
template<typename T>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// isVisibleTo asks whether the label would show if the dialog did, so the answer depends on the
// label's own hidden state and not on whether the window is on screen.
bool shows(QWidget* dialog, const char* labelName)
{
    return child<QLabel>(dialog, labelName)->isVisibleTo(dialog);
}

// A hot-key sheet on screen that records its completions, made in a session that offers global
// hot keys or not.
struct HotkeySheet {
    // Members are initialised in the order they are declared, not in the order of this list.
    // madeWithSession therefore has to remain the first member: its initialiser installs the
    // registrar that the dialog's constructor relies on.
    explicit HotkeySheet(const GlobalHotkey& initial = {}, bool offersGlobalHotkeys = true)
        : madeWithSession(useSession(offersGlobalHotkeys))
        , dialog(initial, [this](const GlobalHotkey& hotkey) { completions.append(hotkey); })
    {
        useSession(true);
        dialog.show();
    }
    // Static, because it runs while the object is still being built. It hands its argument back so
    // that the call can serve as a member initialiser.
    static bool useSession(bool offersGlobalHotkeys)
    {
        auto registrar = std::make_unique<InMemoryHotkeyRegistrar>();
        registrar->setOffersGlobalHotkeys(offersGlobalHotkeys);
        Platform::setHotkeyRegistrar(std::move(registrar));
        return offersGlobalHotkeys;
    }
    void tick(const char* name, bool on) { child<QCheckBox>(&dialog, name)->setChecked(on); }
    // On a list that cannot be edited, setCurrentText selects the entry with that text and changes
    // nothing if there is none.
    void chooseKey(const char* keyName) { child<QComboBox>(&dialog, "key")->setCurrentText(QString::fromLatin1(keyName)); }
    // click() does nothing on a disabled button, as a real click would.
    void click(const char* name) { child<QPushButton>(&dialog, name)->click(); }

    // Set up first: the sheet asks the session when it is made; later tests find the usual one.
    bool madeWithSession;
    // Declared before the dialog so that it exists before, and outlives, the callback that appends
    // to it.
    QList<GlobalHotkey> completions;
    HotkeySetupModal dialog;
};

} // namespace

class tst_ContentViewSheets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A default GlobalHotkey stands for Ctrl + Shift + V. The box names differ from what the user
    // reads: useCommand is Ctrl, useOption is Alt and useControl is Super.
    void hotkeySheetStartsFromTheStoredHotkey()
    {
        HotkeySheet sheet;
        for (const auto& [name, checked] : { std::pair { "useCommand", true }, std::pair { "useOption", false },
                 std::pair { "useControl", false }, std::pair { "useShift", true } })
            QCOMPARE(child<QCheckBox>(&sheet.dialog, name)->isChecked(), checked);
        QCOMPARE(child<QCheckBox>(&sheet.dialog, "useControl")->text(), QStringLiteral("Super"));
        QCOMPARE(child<QComboBox>(&sheet.dialog, "key")->currentText(), QStringLiteral("V"));
        QCOMPARE(child<QComboBox>(&sheet.dialog, "key")->count(), 36);
        QCOMPARE(child<QLabel>(&sheet.dialog, "selected")->text(), QStringLiteral("Selected: Ctrl + Shift + V"));
        // The intro joins its chord with non-breaking spaces, so a wrapped line cannot split it;
        // the "Selected" label uses ordinary ones. An edit to either text has to keep the right
        // kind or the comparison fails.
        QCOMPARE(child<QLabel>(&sheet.dialog, "intro")->text(),
                 QStringLiteral("Use this shortcut to open Quorvel and grab selected text. Default is Ctrl\u00A0+\u00A0Shift\u00A0+\u00A0V."));
        QVERIFY(shows(&sheet.dialog, "terminalNote"));
        QVERIFY(!shows(&sheet.dialog, "modifierWarning"));
        QVERIFY(child<QPushButton>(&sheet.dialog, "save")->isEnabled());
        // The terminal note belongs to the chord on show, not to the sheet as a whole: adding Alt
        // to Ctrl + Shift + V is enough to take it away.
        sheet.tick("useOption", true);
        QVERIFY(!shows(&sheet.dialog, "terminalNote"));
    }

    // A Wayland session without a shortcut service: no chord to choose, the desktop's own shortcut.
    void hotkeySheetWithoutGlobalHotkeysSaysHowToBindOne()
    {
        // Differs from the default in both key and modifiers, so the last check can tell "the
        // stored hot key comes back unchanged" from "the default was filled in".
        const GlobalHotkey stored { 26, GlobalHotkey::optionMask };
        HotkeySheet sheet(stored, false);
        QVERIFY(child<QLabel>(&sheet.dialog, "intro")->text().endsWith(QStringLiteral("runs: quorvel --hotkey")));
        QVERIFY(!child<QComboBox>(&sheet.dialog, "key")->isVisibleTo(&sheet.dialog));
        QVERIFY(!child<QCheckBox>(&sheet.dialog, "useCommand")->isVisibleTo(&sheet.dialog));
        QVERIFY(!shows(&sheet.dialog, "terminalNote"));
        QVERIFY(!child<QPushButton>(&sheet.dialog, "useDefault")->isVisibleTo(&sheet.dialog));
        QCOMPARE(child<QPushButton>(&sheet.dialog, "save")->text(), QStringLiteral("OK"));
        sheet.click("save");
        QCOMPARE(sheet.completions, QList { stored });
    }

    // Each button completes once with its hot key and closes the sheet.
    void hotkeySheetCompletions_data()
    {
        // Each tick is a sign followed by a box name: "+useOption" checks the box and "-useShift"
        // clears it. Boxes not listed keep the state of the default chord, with Ctrl and Shift
        // checked.
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("button");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        // Ctrl and Shift together are 0x300, and Alt with Super is 0x1800. All four boxes
        // therefore give 0x300 + 0x1800 = 0x1B00, as in the last row.
        QTest::newRow("Alt+Super+K") << QStringList { "-useCommand", "-useShift", "+useOption", "+useControl" } << "K"
                                     << "save" << 40u << 0x1800u;
        // The boxes and the key are changed to something else first, yet the answer is key code 9
        // with 0x300, the same chord a fresh sheet shows.
        QTest::newRow("Use Default ignores the boxes") << QStringList { "-useCommand", "-useShift" } << "K" << "useDefault"
                                                       << 9u << 0x300u;
        QTest::newRow("all four") << QStringList { "+useOption", "+useControl" } << "7" << "save" << 26u << 0x1B00u;
    }
    void hotkeySheetCompletions()
    {
        QFETCH(QStringList, ticks);
        QFETCH(QString, key);
        QFETCH(QString, button);
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        HotkeySheet sheet;
        for (const QString& tick : ticks)
            sheet.tick(tick.mid(1).toLatin1().constData(), tick.startsWith(QLatin1Char('+')));
        sheet.chooseKey(key.toLatin1().constData());
        sheet.click(button.toLatin1().constData());
        // Comes before first(), which must not be called on an empty list; a failed comparison
        // leaves the test at this point. It also catches a button that completes twice.
        QCOMPARE(sheet.completions.size(), 1);
        QCOMPARE(sheet.completions.first(), (GlobalHotkey { keyCode, modifiers }));
        QVERIFY(!sheet.dialog.isVisible());
    }

    void hotkeySheetNeedsAModifier()
    {
        HotkeySheet sheet;
        sheet.tick("useCommand", false);
        sheet.tick("useShift", false);
        QVERIFY(shows(&sheet.dialog, "modifierWarning"));
        QCOMPARE(child<QLabel>(&sheet.dialog, "modifierWarning")->text(), QStringLiteral("Select at least one modifier key."));
        QVERIFY(!child<QPushButton>(&sheet.dialog, "save")->isEnabled());
        // Return is tried as well as the disabled button, since a dialog may accept it by a path
        // of its own. Neither a completion nor a closed sheet may follow.
        QTest::keyClick(&sheet.dialog, Qt::Key_Return);
        QVERIFY(sheet.completions.isEmpty());
        QVERIFY(sheet.dialog.isVisible());
        QCOMPARE(child<QLabel>(&sheet.dialog, "selected")->text(), QStringLiteral("Selected: V"));
    }

    // Escape and the window's close button answer as "Use Default" does, whatever the boxes show
    // ("OK" where no key can be chosen); the frame offers nothing to minimise or maximise.
    void hotkeySheetEscapeAndCloseMoveOn_data()
    {
        // The two columns are independent, so the four rows cover both ways of leaving in both
        // kinds of session. The kind of session alone decides which hot key comes back.
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("offersGlobalHotkeys");
        QTest::newRow("Escape") << true << true;
        QTest::newRow("close button") << false << true;
        QTest::newRow("Escape, no key to choose") << true << false;
        QTest::newRow("close button, no key to choose") << false << false;
    }
    void hotkeySheetEscapeAndCloseMoveOn()
    {
        QFETCH(bool, escape);
        QFETCH(bool, offersGlobalHotkeys);
        const GlobalHotkey stored { 26, GlobalHotkey::optionMask };
        HotkeySheet sheet(stored, offersGlobalHotkeys);
        QVERIFY(sheet.dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(sheet.dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal minimum and maximum sizes mean that the user cannot resize the sheet.
        QCOMPARE(sheet.dialog.minimumSize(), sheet.dialog.maximumSize());
        // The chord on show now matches neither the stored hot key nor the default, so an answer
        // taken from the boxes would be noticed. Without global hot keys these controls are hidden
        // and are left alone.
        if (offersGlobalHotkeys) {
            sheet.tick("useShift", true);
            sheet.chooseKey("K");
        }
        if (escape)
            QTest::keyClick(&sheet.dialog, Qt::Key_Escape);
        else
            QVERIFY(sheet.dialog.close());
        // With a choice on offer, leaving the sheet yields the default; without one, the stored
        // hot key is kept.
        QCOMPARE(sheet.completions, QList<GlobalHotkey> { offersGlobalHotkeys ? GlobalHotkey() : stored });
        QVERIFY(!sheet.dialog.isVisible());
    }

    // "Save" with a chord that other programs edit with asks first; only "Use Anyway" takes it.
    void hotkeySheetAsksAboutAnEditingChord_data()
    {
        // The answer is a button index: 0 is "Use Anyway" and 1 is "Cancel". A chord that raises
        // no question is accepted straight away, so its rows expect a completion with -1.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("answer"); // -1: nothing is asked
        QTest::addColumn<bool>("completed");
        QTest::newRow("Ctrl + V, Use Anyway") << "V" << false << 0 << true;
        QTest::newRow("Ctrl + V, Cancel") << "V" << false << 1 << false;
        QTest::newRow("Ctrl + K is no program's") << "K" << false << -1 << true;
        QTest::newRow("the default, Ctrl + Shift + V") << "V" << true << -1 << true;
    }
    void hotkeySheetAsksAboutAnEditingChord()
    {
        QFETCH(QString, key);
        QFETCH(bool, shift);
        QFETCH(int, answer);
        QFETCH(bool, completed);
        HotkeySheet sheet;
        auto presenter = std::make_unique<ScriptedDialogPresenter>();
        // The dialog takes ownership of the presenter below, so this reference is kept to read the
        // recorded questions. It may be used only while the dialog still holds that presenter.
        const ScriptedDialogPresenter& questions = *presenter;
        if (answer >= 0)
            presenter->scriptAnswer({ answer, false });
        sheet.dialog.setPresenter(std::move(presenter));
        // Shift is checked in a fresh sheet; clearing it turns Ctrl + Shift + V into Ctrl + V, the
        // chord that needs a question.
        sheet.tick("useShift", shift);
        sheet.chooseKey(key.toLatin1().constData());
        // Read before the click, so the expected value is what the boxes said at the moment of
        // saving.
        const GlobalHotkey chosen = sheet.dialog.choice().hotkey();
        sheet.click("save");

        QCOMPARE(questions.requests().size(), answer >= 0 ? 1u : 0u);
        if (answer >= 0) {
            QCOMPARE(questions.requests().front().message, EditingChords::question(chosen));
            QCOMPARE(questions.requests().front().cancelButtonIndex(), 1);
        }
        // Cancelling the question is not an answer to the sheet: nothing is completed, and the
        // sheet stays open for another choice.
        QCOMPARE(sheet.completions, completed ? QList { chosen } : QList<GlobalHotkey> {});
        QCOMPARE(sheet.dialog.isVisible(), !completed);
    }

    void hotkeySheetShowsTheRefusal()
    {
        HotkeySheet sheet;
        // Key code 40 is K, and 0x1800 is Alt with Super.
        const GlobalHotkey taken { 40, 0x1800 };
        sheet.dialog.setRefusedHotkey(taken, QStringLiteral("Alt + Super + K is already used by another program."));
        // The refusal is tied to its chord. The sheet still shows Ctrl + Shift + V here, so the
        // message stays hidden until the boxes and the key below spell out the refused one.
        QVERIFY(!shows(&sheet.dialog, "refusal"));
        sheet.tick("useCommand", false);
        sheet.tick("useShift", false);
        sheet.tick("useOption", true);
        sheet.tick("useControl", true);
        sheet.chooseKey("K");
        QVERIFY(shows(&sheet.dialog, "refusal"));
        QCOMPARE(child<QLabel>(&sheet.dialog, "refusal")->text(), QStringLiteral("Alt + Super + K is already used by another program."));
    }

    // The history panel shows the sheet while the flag holds; its answer is stored and takes it away.
    void hotkeySheetThroughThePanel()
    {
        WorkflowFixture workflow;
        ContentViewModel& viewModel = workflow.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, viewModel);
        view.show();
        workflow.settle();
        // Setting the flag is all it takes: the view reacts by creating the sheet, which the next
        // line can already fetch.
        viewModel.setShowHotkeySetupModal(true);
        HotkeySetupModal* sheet = view.sheets()->hotkeySetupModal();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        child<QCheckBox>(sheet, "useOption")->setChecked(true);
        child<QPushButton>(sheet, "save")->click();
        QVERIFY(!viewModel.showHotkeySetupModal());
        // Once the flag has dropped, the view no longer hands out the sheet, so the plain pointer
        // taken above must not be used from here on.
        QVERIFY(!view.sheets()->hotkeySetupModal());
        // The sheet began with 0x300, and the Alt box adds 0x800, giving 0xB00; the key is still
        // V, code 9.
        QCOMPARE(AppSettings::currentGlobalHotkey(), (GlobalHotkey { 9, 0xB00 }));
        // The sheets belong to the view with the history column. A view that shows only the detail
        // part has none, so the same view model cannot bring up a sheet twice.
        ContentView detail(ContentViewMode::detailOnly, viewModel);
        QVERIFY(!detail.sheets());
    }

    void permissionSheetClosesOnceTrusted()
    {
        WorkflowFixture workflow;
        workflow.setTrusted(false);
        ContentViewModel& viewModel = workflow.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, viewModel);
        view.show();
        workflow.scheduler().advance(500ms);
        QVERIFY(viewModel.showPermissionModal());
        // A QPointer turns null when the sheet is destroyed. The last check can thus accept both a
        // sheet that is already deleted and one that still exists but has stopped polling.
        QPointer<PermissionModal> sheet = view.sheets()->permissionModal();
        QVERIFY(sheet && sheet->isVisible() && sheet->isPolling());
        // The first check, 1000 ms after the sheet came up, finds no trust and leaves it open.
        // Trust is granted right after that check, so 999 ms more change nothing and the next
        // single millisecond reaches the second check, which closes the sheet.
        workflow.scheduler().advance(1000ms);
        QVERIFY(viewModel.showPermissionModal());
        workflow.setTrusted(true);
        workflow.scheduler().advance(999ms);
        QVERIFY(viewModel.showPermissionModal());
        workflow.scheduler().advance(1ms);
        QVERIFY(!viewModel.showPermissionModal());
        QVERIFY(!view.sheets()->permissionModal());
        QVERIFY(!sheet || !sheet->isPolling());
    }

    // "Open Desktop Settings": the sheet goes, unpinned panels hide, then the accessibility bus is
    // switched on and the settings open. "Cancel" only closes.
    void permissionSheetButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QStringList>("events");
        // The order of the list is part of the test. A pinned panel gives the same sequence
        // without "hide", and "cancel" stops after "close".
        QTest::newRow("open, unpinned") << "openSettings" << false << QStringList { "close", "hide", "request", "settings" };
        QTest::newRow("open, pinned") << "openSettings" << true << QStringList { "close", "request", "settings" };
        QTest::newRow("cancel") << "cancel" << false << QStringList { "close" };
    }
    void permissionSheetButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, pinned);
        QFETCH(QStringList, events);
        WorkflowFixture workflow;
        // Stored before the sheet is made and clicked, so that the button finds the pinned state
        // already in place.
        Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), pinned);
        QStringList seen;
        // Serves as the connection's context: PanelEvents is shared by the process, and the
        // connection ends when this object is destroyed. It is declared after the list that the
        // lambda writes to, so it goes first.
        QObject observer;
        QObject::connect(&PanelEvents::shared(), &PanelEvents::hideMainWindowsRequested, &observer, [&] { seen << "hide"; });
        PermissionModal sheet({ [&] { seen << "close"; },
                                [&] {
                                    // Writes down how many trust requests had been made by the
                                    // time the settings open. One gives "request", two would give
                                    // "requestrequest" and fail, and none gives an empty string,
                                    // which is removed before the comparison.
                                    seen << QStringLiteral("request").repeated(workflow.accessibility().trustRequests);
                                    seen << "settings";
                                } });
        sheet.show();
        child<QPushButton>(&sheet, button.toLatin1().constData())->click();
        seen.removeAll(QString());
        QCOMPARE(seen, events);
        // Needed for "cancel", where the settings callback does not run and a stray request would
        // leave no trace in the list.
        QCOMPARE(workflow.accessibility().trustRequests, events.contains(QStringLiteral("request")) ? 1 : 0);
        QCOMPARE(child<QPushButton>(&sheet, "openSettings")->text(), QStringLiteral("Open Desktop Settings"));
    }

    // Where the desktop has no way for keys, the sheet says so and offers only Cancel; where it asks
    // the user itself, the button asks it and opens no settings. Return answers either.
    void permissionSheetWhereTheDesktopDecides_data()
    {
        QTest::addColumn<bool>("desktopAsks");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("no way for keys") << false << QStringList { "close" };
        QTest::newRow("the desktop asks") << true << QStringList { "close", "request" };
    }
    void permissionSheetWhereTheDesktopDecides()
    {
        QFETCH(bool, desktopAsks);
        QFETCH(QStringList, events);
        WorkflowFixture workflow;
        workflow.setTrusted(false);
        // A given reason takes the place of the usual instruction, and the explanation is hidden
        // along with it.
        workflow.accessibility().reason = QStringLiteral("Why keys cannot reach other apps.");
        workflow.accessibility().desktopAsks = desktopAsks;
        QStringList seen;
        PermissionModal sheet({ [&] { seen << "close"; }, [&] { seen << "settings"; } });
        sheet.show();
        QCOMPARE(child<QLabel>(&sheet, "instruction")->text(), QStringLiteral("Why keys cannot reach other apps."));
        QVERIFY(!child<QLabel>(&sheet, "explanation")->isVisible());
        auto* ask = child<QPushButton>(&sheet, "openSettings");
        QCOMPARE(ask->isVisible(), desktopAsks);
        if (desktopAsks)
            QCOMPARE(ask->text(), QStringLiteral("Ask the Desktop"));
        // Return on the one button the sheet has or on the button that asks.
        QTest::keyClick(desktopAsks ? ask : child<QPushButton>(&sheet, "cancel"), Qt::Key_Return);
        // Added after the key press, because the settings callback is not expected to run here; if
        // it did, "settings" would turn up in the list. For this reason the position of "request"
        // says nothing about when it was made.
        seen << QStringLiteral("request").repeated(workflow.accessibility().trustRequests);
        seen.removeAll(QString());
        QCOMPARE(seen, events);
    }

    // Every text of the two sheets shows whole, at the usual font and a larger one, also after the
    // hot-key sheet's texts change.
    void sheetsShowTheirWholeTexts_data()
    {
        QTest::addColumn<bool>("hotkeySheet");
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<bool>("changedWhileOpen");
        // Two sheets with three font cases each make six rows. In the last case the font changes
        // while the sheet is open, so its existing layout has to adapt.
        for (const bool hotkey : { false, true }) {
            const char* sheet = hotkey ? "hot-key sheet, " : "permission sheet, ";
            QTest::addRow("%susual font", sheet) << hotkey << 1.0 << false;
            QTest::addRow("%slarger font", sheet) << hotkey << 1.6 << false;
            QTest::addRow("%slarger font while open", sheet) << hotkey << 1.6 << true;
        }
    }
    void sheetsShowTheirWholeTexts()
    {
        QFETCH(bool, hotkeySheet);
        QFETCH(double, fontScale);
        QFETCH(bool, changedWhileOpen);
        // An optional lets the larger font start either before the sheet is built or while it is
        // open. Being declared before the sheet, it is still in place when the sheet is destroyed.
        std::optional<ScaledApplicationFont> font;
        if (!changedWhileOpen)
            font.emplace(fontScale);
        WorkflowFixture workflow;
        workflow.setTrusted(false);
        std::unique_ptr<QDialog> sheet;
        if (hotkeySheet)
            sheet = std::make_unique<HotkeySetupModal>(GlobalHotkey(), [](const GlobalHotkey&) {});
        else
            sheet = std::make_unique<PermissionModal>(PermissionModal::Actions { [] {}, [] {} });
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        if (changedWhileOpen) {
            // Has to be taken before the font changes, as it is the state that the widgets are
            // compared with afterwards.
            const ScaledApplicationFont::Shares before = ScaledApplicationFont::fontShares(sheet.get());
            font.emplace(fontScale);
            // Retried until no widget is reported; if the wait runs out, the message lists those
            // that remain.
            QTRY_VERIFY2(ScaledApplicationFont::leftBehind(sheet.get(), before).isEmpty(),
                         qPrintable(ScaledApplicationFont::leftBehind(sheet.get(), before).join(QLatin1Char('\n'))));
        }
        const auto whole = [&sheet] {
            for (const QLabel* label : sheet->findChildren<QLabel*>()) {
                // A wrapping label needs more height as it gets narrower. One that needs 54 pixels
                // at its present width but has only 36 is cut off and fails. Hidden labels and
                // those whose height does not depend on their width are skipped.
                if (label->isVisible() && label->hasHeightForWidth() && label->height() < label->heightForWidth(label->width()))
                    return false;
            }
            return true;
        };
        // Layouts may settle only after further events, so the check is repeated until it holds or
        // times out.
        QTRY_VERIFY(whole());
        if (hotkeySheet) {
            // No modifier: the warning shows.
            for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
                box->setChecked(false);
            // The lambda looks up the visible labels afresh on each call, so the warning that has
            // just appeared is measured too.
            QTRY_VERIFY(whole());
        }
    }

    void permissionSheetPollsOnceAfterASecondStart()
    {
        WorkflowFixture workflow;
        int closes = 0;
        // The close callback only counts and does not hide the sheet, so the test itself decides
        // when it goes. The second action stays empty because no button is clicked.
        PermissionModal sheet({ [&] { ++closes; }, {} });
        sheet.show();
        // Showing the sheet has already started the polling. The fixture is not set to untrusted
        // here, so the first check closes; a second timer running beside the first would make the
        // count 2.
        sheet.startTrustPolling();
        workflow.scheduler().advance(1000ms);
        QCOMPARE(closes, 1);
        // Hiding has to stop the polling: five more intervals of 1000 ms pass without another
        // close.
        sheet.hide();
        QVERIFY(!sheet.isPolling());
        workflow.scheduler().advance(5000ms);
        QCOMPARE(closes, 1);
    }
};

QTEST_MAIN(tst_ContentViewSheets)
#include "tst_ContentViewSheets.moc"
