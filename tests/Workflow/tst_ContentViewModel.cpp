/*
 * Checks ContentViewModel through a WorkflowFixture that supplies the clipboard history, the
 * prompts and a hand-driven scheduler. A test seeds the fixture, lets it make the view model, acts
 * on it, and then releases the waiting work: advance() moves the clock for delayed work such as
 * the 50 ms selection load, settle() lets work put off to the next turn run, and QTRY_VERIFY waits
 * for answers from worker threads. Time limits are probed from both sides, one millisecond short
 * and then exactly on time. Selections are lists of history indices in click order, while loaded
 * state and cached prompts are keyed by the items themselves.
 */
#include "WorkflowFixture.h"

#include "History/ClipboardHistorySearchController.h"
#include "Model/VisionMetadataChanges.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Workflow/ContentViewModel.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace std::chrono_literals;

namespace {

// The texts "t0" … of the indices, joined as the original text joins entries.
QString joinedTexts(const QList<int>& indices)
{
    // Entry i of addNumberedTexts() reads "t" and i, so { 8, 7 } gives "t8", a blank line and
    // "t7". An empty list gives an empty string, the same as no original text.
    QStringList texts;
    for (int index : indices)
        texts << QStringLiteral("t%1").arg(index);
    return texts.join(QStringLiteral("\n\n"));
}

// The data tables hold QList<int>, the view model works with std::vector<int>; order and values
// stay as they are.
std::vector<int> toVector(const QList<int>& list) { return { list.begin(), list.end() }; }

// Clicks written as "7 S4 C9": a plain click on 7, Shift on 4, Command on 9; "=2,5" assigns the
// selection list directly, as the main window may.
void click(ContentViewModel& model, const QString& clicks)
{
    // Empty parts are skipped, so an empty click string leaves the model untouched; the
    // defaultSelection() rows without clicks depend on that.
    for (const QString& token : clicks.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1Char('='))) {
            // "=2,5" loses its first character and becomes { 2, 5 }. Assigning the list sets no
            // anchor, which is how the tables reach a selection without one.
            std::vector<int> list;
            for (const QString& index : token.mid(1).split(QLatin1Char(',')))
                list.push_back(index.toInt());
            model.setSelectedClipboardIndicesInOrder(list);
            continue;
        }
        // A token carries at most one modifier letter, and the index starts after it: "S4" gives 4
        // with Shift, "7" gives 7 with neither.
        const bool shift = token.startsWith(QLatin1Char('S'));
        const bool command = token.startsWith(QLatin1Char('C'));
        model.selectClipboardItem(token.mid(shift || command ? 1 : 0).toInt(), shift, command, false);
    }
}

ClipboardRichText sampleRichText()
{
    // The optional is dereferenced unchecked, so the arguments must be ones create() accepts; HTML
    // alone is enough. The tests look at whether rich text is present, not at what it says.
    return *ClipboardRichText::create(std::nullopt, std::nullopt, QByteArrayLiteral("<b>x</b>"));
}

} // namespace

// Every test makes its own WorkflowFixture, so this class holds no state between tests. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class tst_ContentViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsEmptyWithTheHistoryMirrored()
    {
        WorkflowFixture f;
        // Added before the view model exists, so the snapshots below must have been taken while it
        // was made, with no history change to trigger them.
        f.addTexts({ "alpha", "beta" });
        ContentViewModel& model = f.makeViewModel();

        QCOMPARE(model.clipboardHistorySnapshot(), f.clipboard().history());
        QCOMPARE(model.clipboardHistoryIDSnapshot(), f.clipboard().modelIDs());
        QCOMPARE(model.clipboardHistoryDateSnapshot(), f.clipboard().historyDates());
        // Notes and pins run parallel to the history: two entries give two empty notes and two
        // false flags, not empty lists.
        QCOMPARE(model.clipboardHistoryNoteSnapshot(), QStringList({ "", "" }));
        QCOMPARE(model.clipboardHistoryPinnedSnapshot(), std::vector<bool>({ false, false }));
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QVERIFY(model.originalText().isEmpty());
        QCOMPARE(model.sideEditors().mode(), ContentViewModel::SidePanelMode::detail);
        QCOMPARE(model.sideEditors().selectionRange(), TextRange());
        QCOMPARE(model.requests().updatedTextHistoryIndex(), 0);
        QCOMPARE(model.clipboardSelectionMutationID(), quint64(0));
        // No search index has been built yet, so the content counts as dirty from the start. The
        // metadata flag is separate and is raised by later note changes.
        QVERIFY(model.historySearch().filter().isContentDirty());
        QVERIFY(!model.historySearch().filter().isMetadataDirty());
    }

    void permissionSheetAtStart_data()
    {
        QTest::addColumn<bool>("onboardingCompleted");
        QTest::addColumn<bool>("trusted");
        // The trust state from 250 ms on, halfway through the wait before the permission sheet.
        QTest::addColumn<bool>("trustedSoonAfter");
        QTest::addColumn<bool>("hotkeySheet");
        QTest::addColumn<bool>("permissionSheet");
        // On a first launch the hotkey sheet stands alone: the permission sheet stays away even
        // without trust, until the hotkey setup is completed.
        QTest::newRow("first launch, untrusted") << false << false << false << true << false;
        QTest::newRow("first launch, trusted") << false << true << true << true << false;
        QTest::newRow("onboarded, untrusted") << true << false << false << false << true;
        QTest::newRow("onboarded, trusted") << true << true << true << false << false;
        // The desktop portal grants the keys a moment after start.
        QTest::newRow("onboarded, trusted within the half second") << true << false << true << false << false;
    }
    void permissionSheetAtStart()
    {
        QFETCH(bool, onboardingCompleted);
        QFETCH(bool, trusted);
        QFETCH(bool, trustedSoonAfter);
        QFETCH(bool, hotkeySheet);
        QFETCH(bool, permissionSheet);
        WorkflowFixture f;
        f.setOnboardingCompleted(onboardingCompleted);
        f.setTrusted(trusted);
        ContentViewModel& model = f.makeViewModel();

        QCOMPARE(model.showHotkeySetupModal(), hotkeySheet);
        QCOMPARE(model.hasPermission(), trusted);
        // The trust changes at 250 ms, nothing may show at 499 ms, and the decision falls at 500
        // ms. Using the trust found at the start instead would fail the row where it is granted in
        // between.
        f.scheduler().advance(250ms);
        f.setTrusted(trustedSoonAfter);
        f.scheduler().advance(249ms);
        QVERIFY(!model.showPermissionModal());
        f.scheduler().advance(1ms);
        QCOMPARE(model.showPermissionModal(), permissionSheet);
    }

    // The panel's first showing tests again after the start's sheet came up; the user puts the
    // sheet away at once, and it stays away.
    void theSheetPutAwayStaysAway()
    {
        WorkflowFixture f;
        f.setTrusted(false);
        ContentViewModel& model = f.makeViewModel();
        f.scheduler().advance(500ms);
        QVERIFY(model.showPermissionModal());
        // The first test raised the sheet at 500 ms; this one would be due at 1000 ms. The sheet
        // is put away at 600 ms, so the pending test must not raise it again by 2600 ms.
        model.checkAccessibilityPermission();
        f.scheduler().advance(100ms);
        model.setShowPermissionModal(false);
        f.scheduler().advance(2000ms);
        QVERIFY(!model.showPermissionModal());
        // Putting the sheet away ends the test under way, not later ones: a new call raises it
        // again after another 500 ms.
        model.checkAccessibilityPermission();
        f.scheduler().advance(500ms);
        QVERIFY(model.showPermissionModal());
    }

    void completingTheHotkeySetupStoresTheDefaultForAnInvalidKeyThenTestsTrust()
    {
        WorkflowFixture f;
        f.setOnboardingCompleted(false);
        f.setTrusted(false);
        ContentViewModel& model = f.makeViewModel();
        QObject observer;
        int announcements = 0;
        // The key code is read inside the handler, which proves that the setting is stored before
        // the signal goes out. A listener that rereads the settings therefore gets the new hotkey.
        QObject::connect(&model, &ContentViewModel::hotkeyConfigurationChanged, &observer, [&] {
            ++announcements;
            QCOMPARE(AppSettingsStore::shared().globalHotkeyKeyCode(), 9);
        });
        // Clears the stored key code, so the 9 read back later has to come from
        // completeHotkeySetup().
        AppSettingsStore::shared().setGlobalHotkeyKeyCode(0);

        // Key code 9 comes in with modifiers 0, yet 9 and 768 are stored: a key without modifiers
        // is not taken over as given.
        model.completeHotkeySetup(GlobalHotkey { 9, 0 });

        QCOMPARE(AppSettingsStore::shared().globalHotkeyKeyCode(), 9);
        QCOMPARE(AppSettingsStore::shared().globalHotkeyModifiers(), 768);
        QVERIFY(AppSettingsStore::shared().hotkeyOnboardingCompleted());
        QCOMPARE(announcements, 1);
        QVERIFY(!model.showHotkeySetupModal());
        // The 500 ms wait for the permission sheet starts with the completed setup, not with the
        // making of the view model.
        f.scheduler().advance(499ms);
        QVERIFY(!model.showPermissionModal());
        f.scheduler().advance(1ms);
        QVERIFY(model.showPermissionModal());
    }

    void thePinFlipsTheSettingAndTellsThePanels()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        QObject observer;
        QList<bool> announced;
        // Records the setting and not just the signal, so the list also shows that the setting had
        // already flipped at each announcement.
        QObject::connect(&model, &ContentViewModel::windowPinningChanged, &observer, [&] { announced << AppSettings::isMainWindowPinned(); });

        model.toggleWindowPinning();
        model.toggleWindowPinning();

        QCOMPARE(announced, (QList<bool> { true, false }));
    }

    void aPublishedPropertyAnnouncesRealChangesOnly()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        // Of the three writes, the first "a" and the "b" announce a change and the repeated "a"
        // does not, hence two signals. The write through the property system must reach the same
        // notification as the setter.
        QSignalSpy spy(&model, &ContentViewModel::originalTextChanged);

        model.setOriginalText("a");
        model.setOriginalText("a");
        model.setProperty("originalText", QStringLiteral("b"));

        QCOMPARE(spy.count(), 2);
        QCOMPARE(model.property("originalText").toString(), QStringLiteral("b"));
    }

    // Each row gives the grab before the clicks, the clicks in the notation of click(), and the
    // expected order, anchor, original text and remaining grab. The history has ten entries, 0 to
    // 9.
    void clickSequences_data()
    {
        QTest::addColumn<QString>("grab");
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("anchor"); // -1: none
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("grabAfter");
        QTest::newRow("plain") << "" << "3 6" << QList<int> { 6 } << 6 << joinedTexts({ 6 }) << "";
        QTest::newRow("shift, no anchor, nothing selected") << "" << "S5" << QList<int> { 5 } << 5 << joinedTexts({ 5 }) << "";
        // With no anchor set, the selected row 2 takes that part: Shift on 4 gives 2, 3, 4 and
        // leaves the anchor at 2.
        QTest::newRow("shift, no anchor, a selection")
            << "" << "=2 S4" << QList<int> { 2, 3, 4 } << 2 << joinedTexts({ 2, 3, 4 }) << "";
        // Shift does not move the anchor. The first range runs from 7 down to 4; the second starts
        // at 7 again and replaces it, so 6, 5 and 4 drop out.
        QTest::newRow("shift 7 to 4, then to 9")
            << "" << "7 S4 S9" << QList<int> { 7, 8, 9 } << 7 << joinedTexts({ 7, 8, 9 }) << "";
        // Command moves the anchor to the row it adds, here 8. The range then runs downwards from
        // 8 to 5 in that order, and row 3 is lost because a range replaces the selection.
        QTest::newRow("command 3 and 8, then shift 5")
            << "" << "C3 C8 S5" << QList<int> { 8, 7, 6, 5 } << 8 << joinedTexts({ 8, 7, 6, 5 }) << "";
        QTest::newRow("command in click order") << "" << "C2 C9 C5" << QList<int> { 2, 9, 5 } << 5
                                                << joinedTexts({ 2, 9, 5 }) << "";
        // Command on a selected row takes it out again. With no row left, the anchor and the
        // original text are cleared too.
        QTest::newRow("command on the only row") << "" << "4 C4" << QList<int> {} << -1 << "" << "";
        // The first click appends t4 to the grab, the second takes it away again, and the original
        // text falls back to the grab alone.
        QTest::newRow("command on the only row keeps the grab") << "G" << "C4 C4" << QList<int> {} << -1 << "G" << "G";
        QTest::newRow("command keeps a grab") << "G" << "C4" << QList<int> { 4 } << 4 << "G\n\n" + joinedTexts({ 4 }) << "G";
        QTest::newRow("plain click drops a grab") << "G" << "4" << QList<int> { 4 } << 4 << joinedTexts({ 4 }) << "";
        // The anchor 12 lies beyond the ten entries. The range from 12 to 8 keeps the indices that
        // exist, 9 and 8, while the anchor itself is left at 12.
        QTest::newRow("stale range is cut to the history")
            << "" << "=12 S8" << QList<int> { 9, 8 } << 12 << joinedTexts({ 9, 8 }) << "";
    }
    void clickSequences()
    {
        QFETCH(QString, grab);
        QFETCH(QString, clicks);
        QFETCH(QList<int>, order);
        QFETCH(int, anchor);
        QFETCH(QString, original);
        QFETCH(QString, grabAfter);
        WorkflowFixture f;
        f.addNumberedTexts(10);
        ContentViewModel& model = f.makeViewModel();
        if (!grab.isEmpty())
            model.applyGrabbedText(grab, std::nullopt);

        click(model, clicks);
        // The selection changes at once, but the original text and the preview items come with the
        // load 50 ms later, so both need this step before they are checked.
        f.scheduler().advance(50ms);
        f.settle();

        QCOMPARE(model.selectedClipboardIndicesInOrder(), toVector(order));
        // The table writes -1 for a missing anchor, since its column holds plain integers.
        QCOMPARE(model.selectionAnchorIndex(), anchor < 0 ? std::nullopt : std::optional<int>(anchor));
        QCOMPARE(model.originalText(), original);
        QCOMPARE(model.grabbedText(), grabAfter);
        // Previews are made for existing rows alone, so even the stale range yields two.
        QCOMPARE(model.multiSelectionPreviewItems().size(), std::size_t(order.size()));
    }

    // The keys of a click on a history row, as the row reports them.
    void rowClickKeys_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QList<int>>("order");
        const Qt::KeyboardModifiers none;
        QTest::newRow("plain") << QList<int> { 5 } << 3 << none << QList<int> { 3 };
        // A plain click on a selected row takes it out: the only one leaves nothing, and 5 out of
        // { 5, 2 } leaves 2.
        QTest::newRow("plain on the only selected row") << QList<int> { 5 } << 5 << none << QList<int> {};
        QTest::newRow("plain on one of several selected") << QList<int> { 5, 2 } << 5 << none << QList<int> { 2 };
        QTest::newRow("shift extends") << QList<int> { 5 } << 2 << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                       << QList<int> { 5, 4, 3, 2 };
        // The anchor is the last selected row, 2, and the click is on 2 as well, so the range is
        // that single row and 5 drops out. Without Shift the click would have taken 2 out instead.
        QTest::newRow("shift on a selected row extends") << QList<int> { 5, 2 } << 2 << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                                         << QList<int> { 2 };
        QTest::newRow("ctrl adds") << QList<int> { 5 } << 2 << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int> { 5, 2 };
        QTest::newRow("ctrl+shift extends") << QList<int> { 5 } << 4 << (Qt::ControlModifier | Qt::ShiftModifier)
                                            << QList<int> { 5, 4 };
    }
    void rowClickKeys()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, clicked);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QList<int>, order);
        WorkflowFixture f;
        f.addNumberedTexts(6);
        ContentViewModel& model = f.makeViewModel();
        model.setSelectedClipboardIndicesInOrder(toVector(selected));
        // Assigning the list sets no anchor, so it is set by hand to the last row. back() needs a
        // non-empty list, which every row of the table provides.
        model.setSelectionAnchorIndex(selected.back());

        model.clickHistoryRow(clicked, modifiers);
        f.settle();

        QCOMPARE(model.selectedClipboardIndicesInOrder(), toVector(order));
    }

    // Covers what keeps the default selection from being made. The newest entry is the last one,
    // so four entries give index 3.
    void defaultSelection_data()
    {
        QTest::addColumn<int>("historySize");
        QTest::addColumn<QString>("grab");
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<bool>("sideEditor");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("newest") << 4 << "" << "" << false << false << true << QList<int> { 3 };
        QTest::newRow("empty history") << 0 << "" << "" << false << false << false << QList<int> {};
        // Forcing does not get past a grab with text in it; a grab of blanks does not count as
        // one, as the next row shows.
        QTest::newRow("a grab") << 4 << "G" << "" << false << true << false << QList<int> {};
        QTest::newRow("a blank grab") << 4 << " " << "" << false << false << true << QList<int> { 3 };
        // A selection already made is kept unless the call is forced; forcing then moves it from 1
        // to 3.
        QTest::newRow("a selection") << 4 << "" << "1" << false << false << false << QList<int> { 1 };
        QTest::newRow("a selection, forced") << 4 << "" << "1" << false << true << true << QList<int> { 3 };
        // An open side editor holds the default selection back even when forced, so that row
        // expects no selection at all.
        QTest::newRow("a side editor") << 4 << "" << "" << true << true << false << QList<int> {};
    }
    void defaultSelection()
    {
        QFETCH(int, historySize);
        QFETCH(QString, grab);
        QFETCH(QString, clicks);
        QFETCH(bool, sideEditor);
        QFETCH(bool, force);
        QFETCH(bool, selected);
        QFETCH(QList<int>, order);
        WorkflowFixture f;
        f.addNumberedTexts(historySize);
        ContentViewModel& model = f.makeViewModel();
        if (!grab.isEmpty())
            model.applyGrabbedText(grab, std::nullopt);
        click(model, clicks);
        if (sideEditor)
            model.sideEditors().setMode(ContentViewModel::SidePanelMode::clipboardEditor);

        // The result says whether a selection was made, not whether one exists: with row 1
        // selected and no force it is false. The selection is there on return, with no scheduler
        // step in between.
        QCOMPARE(model.selectDefaultClipboardItem(force), selected);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), toVector(order));
        if (selected)
            QCOMPARE(model.scrollToClipboardIndex(), std::optional<int>(order.back()));
    }

    void aHistoryChangeUnderAnAppliedSearchSelectsItsTopRow_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("hits") << "ap" << true;
        QTest::newRow("no hit") << "zzz" << false;
    }
    void aHistoryChangeUnderAnAppliedSearchSelectsItsTopRow()
    {
        // The selection starts on "cherry", which "ap" does not match. Copying "banana" again
        // moves it to the end, giving apple, apricot, cherry, banana, so the last match is
        // "apricot", now at index 1.
        QFETCH(QString, query);
        QFETCH(bool, matches);
        WorkflowFixture f;
        f.addTexts({ "apple", "banana", "apricot", "cherry" });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(3, false, false, false);
        model.historySearch().filter().setAppliedQuery(query);
        // Image text arriving re-filters an applied search; it builds the index the change then carries over.
        Q_EMIT VisionMetadataChanges::shared().changed(nullptr);
        f.settle();

        f.addTexts({ "banana" });
        f.settle();

        // The list shows the newest entry on top, so its top row is the highest visible index.
        // With no match there is none, and the selection must end up empty, not stay on a hidden
        // row.
        const std::optional<int> top = model.historySearch().filter().lastVisibleIndex(4);
        QCOMPARE(top.has_value(), matches);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), matches ? std::vector<int> { *top } : std::vector<int> {});
        if (matches)
            QCOMPARE(model.scrollToClipboardIndex(), top);
    }

    void clicksAndRequestsWaitForTheNextTurn()
    {
        WorkflowFixture f;
        f.addNumberedTexts(3);
        ContentViewModel& model = f.makeViewModel();
        model.sideEditors().setMode(ContentViewModel::SidePanelMode::note);
        model.clickClipboardItem(1, false, false);
        // The request's last flag adds to the selection, as Command does. The result { 1, 2 }
        // therefore also shows that the click before it ran first; in the other order row 2 would
        // have been replaced.
        model.requestClipboardSelection(2, false, true);
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());

        f.settle();

        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 1, 2 }));
        QCOMPARE(model.scrollToClipboardIndex(), std::optional<int>(2));
        // An open side editor stays open.
        QCOMPARE(model.sideEditors().mode(), ContentViewModel::SidePanelMode::note);
    }

    void staleIndicesSelectNoItems()
    {
        WorkflowFixture f;
        f.addNumberedTexts(3);
        ContentViewModel& model = f.makeViewModel();
        // Three entries make 0 to 2 valid. 7 and -1 are passed over when items are looked up,
        // though the list itself accepts them.
        model.setSelectedClipboardIndicesInOrder({ 7, 2, -1 });

        QCOMPARE(model.selectedClipboardItems(), std::optional<ClipboardItems>(ClipboardItems { ClipboardItem("t2") }));
        QCOMPARE(model.selectedItemTexts(), QStringList({ "t2" }));
        // 3 is just past the end. When no index is valid the items are nullopt, not an empty list,
        // while the texts are simply empty.
        model.setSelectedClipboardIndicesInOrder({ 7, 3 });
        QCOMPARE(model.selectedClipboardItems(), std::nullopt);
        QVERIFY(model.selectedItemTexts().isEmpty());
        QCOMPARE(model.singleSelectedIndex(), std::nullopt);
    }

    void twoSelectionsWithin50msLoadOnlyTheSecond()
    {
        WorkflowFixture f;
        f.addNumberedTexts(5);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);
        // Typed after t1 has loaded, so this prompt belongs to t1 and has to be filed under it
        // when the next selection loads.
        model.setInputText("fix t1");
        // The preview items change with every load here, so this signal serves to count loads.
        QSignalSpy loads(&model, &ContentViewModel::multiSelectionPreviewItemsChanged);

        model.selectClipboardItem(2, false, false, false);
        f.scheduler().advance(30ms);
        model.selectClipboardItem(3, false, false, false);
        // The second selection restarts the wait: chosen at 30 ms, it loads at 80 ms and not at
        // 50. At 79 ms nothing may have loaded, neither t2 nor t3.
        f.scheduler().advance(49ms);
        QCOMPARE(loads.count(), 0);
        f.scheduler().advance(1ms);

        QCOMPARE(loads.count(), 1);
        QCOMPARE(model.loadedStateOwner(), std::optional(ClipboardSelectionKey { { ClipboardItem("t3") } }));
        QCOMPARE(model.originalText(), "t3");
        // The prompt cache is keyed by the selected items, not their indices, so a prompt survives
        // its entry moving in the history. t3 has no prompt stored, so the input starts empty.
        QCOMPARE(model.requests().promptTextCache().value(ClipboardSelectionKey { { ClipboardItem("t1") } }), "fix t1");
        QVERIFY(model.inputText().isEmpty());

        // Back to the first selection: its prompt comes back.
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);
        QCOMPARE(model.inputText(), "fix t1");
    }

    void reassigningTheSameSelectionChangesNothing()
    {
        WorkflowFixture f;
        f.addNumberedTexts(5);
        ContentViewModel& model = f.makeViewModel();
        click(model, "C1 C3");
        f.scheduler().advance(50ms);
        // Taken after the load, so any further count or signal must come from assigning the same
        // list again. The 100 ms that follow are twice the load delay, enough for a wrongly
        // scheduled load to show.
        const quint64 mutationID = model.clipboardSelectionMutationID();
        QSignalSpy loads(&model, &ContentViewModel::multiSelectionPreviewItemsChanged);
        QSignalSpy changes(&model, &ContentViewModel::selectedClipboardIndicesInOrderChanged);

        model.setSelectedClipboardIndicesInOrder({ 1, 3 });
        f.scheduler().advance(100ms);

        QCOMPARE(model.clipboardSelectionMutationID(), mutationID);
        QCOMPARE(loads.count(), 0);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(model.originalText(), joinedTexts({ 1, 3 }));
    }

    void aGrabCancelsAPendingLoad()
    {
        WorkflowFixture f;
        f.addNumberedTexts(5);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(2, false, false, false);
        f.scheduler().advance(20ms);

        // The load of t2 is due in 30 ms. If the grab did not cancel it, it would run within the
        // next 100 ms and put "t2" over the grabbed text.
        model.applyGrabbedText("grabbed", std::nullopt);
        f.scheduler().advance(100ms);

        QCOMPARE(model.loadedStateOwner(), std::nullopt);
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QCOMPARE(model.originalText(), "grabbed");
        QVERIFY(model.grabbedTextOwnsOriginalContext());
    }

    void grabs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("richTextKept");
        QTest::addColumn<bool>("ownsContext");
        // Empty text drops the rich text that came with it. Blank text keeps it, but does not own
        // the original context; that takes a character other than white space.
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("spaces") << "  \n " << true << false;
        QTest::newRow("text") << "hello" << true << true;
    }
    void grabs()
    {
        QFETCH(QString, text);
        QFETCH(bool, richTextKept);
        QFETCH(bool, ownsContext);
        WorkflowFixture f;
        f.addNumberedTexts(3);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);
        // Prompt, search query and side panel are all set away from their resting state first, so
        // the checks below show that the grab resets them.
        model.setInputText("prompt");
        model.historySearch().setQuery("t");
        model.sideEditors().setMode(ContentViewModel::SidePanelMode::updatedResult);

        model.applyGrabbedText(text, sampleRichText());
        f.scheduler().advance(100ms);

        QCOMPARE(model.grabbedText(), text);
        QCOMPARE(model.grabbedRichText().has_value(), richTextKept);
        QCOMPARE(model.grabbedTextOwnsOriginalContext(), ownsContext);
        QCOMPARE(model.originalText(), text);
        QVERIFY(model.inputText().isEmpty());
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QVERIFY(model.historySearch().query().isEmpty());
        QCOMPARE(model.sideEditors().mode(), ContentViewModel::SidePanelMode::detail);
        // The prompt typed for t1 is filed under t1 before the input is cleared, so a grab does
        // not lose it.
        QCOMPARE(model.requests().promptTextCache().value(ClipboardSelectionKey { { ClipboardItem("t1") } }), "prompt");
    }

    void aFullHistoryGainingAnEntryShiftsTheSelection()
    {
        WorkflowFixture f;
        f.setHistoryLimit(5);
        f.addNumberedTexts(5);
        ContentViewModel& model = f.makeViewModel();
        // Selects 1, 3 and 0 in that order, which leaves the anchor on 0, the oldest entry and the
        // next one to fall out.
        click(model, "C1 C3 C0");
        f.scheduler().advance(50ms);

        // The history is full at five, so t5 pushes t0 out and the rest move down by one: 1
        // becomes 0, 3 becomes 2, and the selected 0 disappears. The anchor went with it and
        // passes to the last row still selected, 2.
        f.addTexts({ "t5" });
        f.settle();

        QCOMPARE(model.clipboardHistorySnapshot(), f.clipboard().history());
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 0, 2 }));
        QCOMPARE(model.selectionAnchorIndex(), std::optional<int>(2));
        QCOMPARE(model.originalText(), joinedTexts({ 1, 3 }));
    }

    void aRecopiedEntryTakesTheSelectionAlong()
    {
        WorkflowFixture f;
        f.addNumberedTexts(4);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);

        // Copying t1 again moves it from 1 to the end. The selection follows the entry to index 3;
        // keeping the index would have selected t2.
        f.addTexts({ "t1" });
        f.settle();

        QCOMPARE(f.historyTexts(), QStringList({ "t0", "t2", "t3", "t1" }));
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 3 }));
        QCOMPARE(model.originalText(), "t1");
    }

    void aSelectionMadeMeanwhileWinsOverTheRemap()
    {
        WorkflowFixture f;
        f.addNumberedTexts(4);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);
        f.addTexts({ "t1" });
        // Posted after the change, so it runs in the same settle() as the refresh. t0 stands at
        // index 0 both before and after t1 moves, so the expected row does not depend on the exact
        // moment; a remap that won would leave 3.
        f.scheduler().post([&] { model.selectClipboardItem(0, false, false, false); });

        f.settle();
        f.scheduler().advance(50ms);

        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 0 }));
        QCOMPARE(model.originalText(), "t0");
    }

    void historyWasTrimmedAtCapacity_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("trimmed");
        // The limit is 3. A shorter list counts as trimmed; at equal length it takes a full
        // history and a different last entry. The last three rows each miss one of these: same
        // newest, two entries of three, and growth.
        QTest::newRow("shorter") << QStringList { "a", "b", "c" } << QStringList { "a", "c" } << true;
        QTest::newRow("full, new newest") << QStringList { "a", "b", "c" } << QStringList { "b", "c", "d" } << true;
        QTest::newRow("full, same newest") << QStringList { "a", "b", "c" } << QStringList { "b", "a", "c" } << false;
        QTest::newRow("below capacity") << QStringList { "a", "b" } << QStringList { "b", "c" } << false;
        QTest::newRow("longer") << QStringList { "a", "b" } << QStringList { "a", "b", "c" } << false;
    }
    void historyWasTrimmedAtCapacity()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, trimmed);
        WorkflowFixture f;
        f.setHistoryLimit(3);
        ContentViewModel& model = f.makeViewModel();
        const auto items = [](const QStringList& texts) { return HistoryItems(texts.begin(), texts.end()); };

        // Both lists are passed in, so the clipboard history itself can stay empty; the limit is
        // what the fixture contributes.
        QCOMPARE(model.historyWasTrimmedAtCapacity(items(before), items(after)), trimmed);
    }

    void twoQuickHistoryChangesRefreshOnce()
    {
        WorkflowFixture f;
        f.addNumberedTexts(2);
        ContentViewModel& model = f.makeViewModel();
        QSignalSpy refreshes(&model, &ContentViewModel::clipboardHistorySnapshotChanged);

        f.addTexts({ "x", "y" });
        // The refresh waits for the next turn, which is what lets two additions share one. Reading
        // the snapshot right after a change still gives the old history.
        QCOMPARE(refreshes.count(), 0);
        f.settle();

        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(model.clipboardHistorySnapshot(), f.clipboard().history());
        QCOMPARE(model.clipboardHistoryIDSnapshot(), f.clipboard().modelIDs());
    }

    void metadataChangesWithoutAQuery_data()
    {
        QTest::addColumn<bool>("noteChange");
        QTest::addColumn<bool>("metadataDirty");
        QTest::newRow("note") << true << true;
        QTest::newRow("pin") << false << false;
    }
    void metadataChangesWithoutAQuery()
    {
        QFETCH(bool, noteChange);
        QFETCH(bool, metadataDirty);
        WorkflowFixture f;
        f.addNumberedTexts(2);
        ContentViewModel& model = f.makeViewModel();
        // Starts dirty, so it is cleared by hand; otherwise the later check could not tell whether
        // the note or pin had raised it.
        model.historySearch().filter().setContentDirty(false);
        QSignalSpy refreshes(&model, &ContentViewModel::clipboardHistorySnapshotChanged);

        if (noteChange)
            f.clipboard().setNote("remember", 1);
        else
            f.clipboard().setPinned(true, { 1 });
        f.settle();

        // Notes and pins are taken over without renewing the history snapshot, hence no refresh
        // signal. A note makes the search metadata dirty, a pin does not, and with no query no
        // filtered rows are built.
        QCOMPARE(model.clipboardHistoryNoteSnapshot(), f.clipboard().historyNotes());
        QCOMPARE(model.clipboardHistoryPinnedSnapshot(), f.clipboard().historyPinnedStates());
        QCOMPARE(model.historySearch().filter().isMetadataDirty(), metadataDirty);
        QVERIFY(!model.historySearch().filter().isContentDirty());
        QVERIFY(model.historySearch().filter().filteredIndices().empty());
        QCOMPARE(refreshes.count(), 0);
    }

    // A moment after the history changes, the search index is made on a worker and taken in, so
    // the first keystroke does not build it.
    void theSearchIndexIsMadeAheadOfTheFirstKeystroke()
    {
        WorkflowFixture f;
        f.addNumberedTexts(3);
        ContentViewModel& model = f.makeViewModel();
        QVERIFY(model.historySearch().filter().isContentDirty());
        // Stops one millisecond short of the delay. The pool and the posted events are then
        // drained, so a start that came too early could not go unnoticed.
        f.scheduler().advance(HistorySearch::indexPreparationDelay - 1ms);
        // An index started too early would be built by now and its answer delivered.
        Platform::utilityPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        QVERIFY(model.historySearch().filter().isContentDirty());
        f.scheduler().advance(1ms);
        // The worker's answer arrives through the real event loop, which the hand-driven scheduler
        // does not control, so this has to wait and not just advance.
        QTRY_VERIFY(!model.historySearch().filter().isContentDirty());

        f.clipboard().setNote("remember", 1);
        // The note has to be taken in first: that marks the metadata dirty, and the same delay
        // then leads to a second preparation that clears it.
        f.settle();
        QVERIFY(model.historySearch().filter().isMetadataDirty());
        f.scheduler().advance(HistorySearch::indexPreparationDelay);
        QTRY_VERIFY(!model.historySearch().filter().isMetadataDirty());
    }

    // Without a query the filter stays; the index is made again, with the new text and labels.
    void visionResultsWithoutAQueryOnlyRenewTheIndex()
    {
        WorkflowFixture f;
        f.addNumberedTexts(2);
        ContentViewModel& model = f.makeViewModel();
        model.historySearch().filter().setContentDirty(false);
        QSignalSpy filterChanges(&model.historySearch(), &HistorySearch::filterChanged);

        Q_EMIT VisionMetadataChanges::shared().changed(nullptr);
        f.settle();

        // The content is dirty again because the index no longer matches the new image text. With
        // an applied query the same signal filters again; here there is none, so the filter must
        // not report a change.
        QVERIFY(model.historySearch().filter().isContentDirty());
        QCOMPARE(filterChanges.count(), 0);
    }

    void suggestionsFollowTypingPauses()
    {
        WorkflowFixture f;
        // Six prompts match "fix", one more than the five asked for, so the size check below shows
        // the cut.
        for (const char* prompt : { "fix one", "fix two", "fix three", "fix four", "fix five", "fix six", "other" })
            f.prompts().add(QString::fromLatin1(prompt));
        ContentViewModel& model = f.makeViewModel();
        QSignalSpy computed(&model, &ContentViewModel::promptSuggestionsChanged);

        model.setInputText("f");
        f.scheduler().advance(99ms);
        model.setInputText("fi");
        f.scheduler().advance(99ms);
        model.setInputText("fix");
        // Each change restarts the 100 ms pause. 297 ms have passed since the "f", but 99 since
        // "fix", so nothing has been computed; one millisecond later a single computation runs,
        // for the last text.
        f.scheduler().advance(99ms);
        QCOMPARE(computed.count(), 0);
        f.scheduler().advance(1ms);

        QCOMPARE(computed.count(), 1);
        QCOMPARE(model.promptSuggestions(), f.prompts().suggestions("fix", 5));
        QCOMPARE(model.promptSuggestions().size(), 5);
    }

    void aDestroyedViewModelRunsNothingPending()
    {
        WorkflowFixture f;
        // Without trust the permission test is waiting as well. The steps below add a selection
        // load, typing, an edited result, a requested selection, a history change and a new
        // prompt, so several kinds of work are under way at once.
        f.setTrusted(false);
        f.addNumberedTexts(4);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);
        model.selectClipboardItem(2, false, false, false);
        model.setInputText("typing");
        model.requests().setUpdatedContent("edited");
        model.requestClipboardSelection(0, false, false);
        f.addTexts({ "t2" });
        f.prompts().add("a prompt");
        // Guards the test itself: with nothing pending, the final check would prove nothing.
        QVERIFY(f.scheduler().pendingCount() > 0);

        f.destroyViewModel();
        f.scheduler().advance(1s);
        // A change after the end shows that the destroyed view model no longer listens: it must
        // neither be called nor leave new work with the scheduler.
        f.addTexts({ "t3" });
        f.scheduler().advance(1s);

        QCOMPARE(f.scheduler().pendingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_ContentViewModel)
#include "tst_ContentViewModel.moc"
