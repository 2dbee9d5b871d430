/*
 * Tests the prompt field inside a detail view: what keys and clicks do to the text, the suggestion
 * pills, the focus and the history selection, and how the parts are laid out at several font
 * sizes. The fixture builds the view over a view model, sends keys to the innermost editor and
 * lets the resulting callbacks run before a test looks at the state. Delayed work hangs on a
 * scheduler whose clock the tests advance by hand, so suggestions and focus changes appear only
 * after the right amount of time has been played. Prompts live in a history shared by the process
 * and, separately, as suggestions on the model; many tests check both.
 */
#include "ScaledApplicationFont.h"
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Model/PanelEvents.h"
#include "Views/Components/CustomTextEditor.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/PromptSuggestionPillButton.h"
#include "Views/Main/AIProviderButton.h"
#include "Views/Main/AIProviderPopover.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewKeyboard.h"
#include "Views/Main/AIProviderButton.h"
#include "Views/Main/PromptBar.h"
#include "Views/Main/PromptInputView.h"
#include "Workflow/ContentViewModel.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A detail panel's view over the fixture's view model, with the prompt field at hand.
struct PromptFixture : WorkflowFixture {
    explicit PromptFixture(ContentViewMode mode = ContentViewMode::detailOnly)
        : model(makeViewModel())
        , view(mode, model)
    {
        // A submission shows the privacy disclosure: easy to see, nothing sent.
        AppSettingsStore::shared().setAiProviderRaw("custom_key");
        view.resize(640, 400);
        view.show();
        // This asks for activation but does not wait for it. Tests that compare
        // QApplication::focusWidget() wait with qWaitForWindowActive() first, as there is no focus
        // widget in an inactive application.
        view.activateWindow();
        settle();
    }

    PromptInputView& input() { return *view.promptInput(); }
    // Keys must go to the widget that handles them, which lies several levels down: the input
    // view's editor wraps a text view, and that holds the real edit widget.
    QWidget* field() { return input().editor()->textView()->editor(); }
    void type(const QString& text) { QTest::keyClicks(field(), text); }
    // A key in the field, and the turn on which its callback runs.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(field(), key, modifiers);
        settle();
    }
    // Nothing is sent in these tests; with the provider set above, a submission is seen by the
    // disclosure it raises.
    bool submitted() const { return model.requests().showPromptPrivacyDisclosure(); }
    // Puts the prompts in the history and also on the model as suggestions. The model reacts to
    // the history change with a refresh of its own, so the clock is moved past that before the
    // list is set; a refresh coming later could replace the list and its order.
    void suggest(const QStringList& prompts)
    {
        for (const QString& prompt : prompts)
            prompts_.add(prompt);
        // The view model's own refresh after the history change first.
        scheduler().advance(1s);
        model.setPromptSuggestions(prompts);
    }
    std::optional<int> highlight() const { return view.state().selectedSuggestionIndex; }

    ContentViewModel& model;
    ContentView view;
    // Shared by the whole process and not owned here. Tests compare history().size() with the
    // number of prompts they added, so a fixture has to start with an empty history.
    PromptHistoryManager& prompts_ = PromptHistoryManager::shared();
};

// One more than the four pills the field shows: the fifth proves the limit, and takes the free
// place when another prompt is removed.
const QStringList five { "Fix grammar", "Make it shorter", "Translate to German", "More formal", "Add emoji" };

} // namespace

class tst_PromptInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void returnInTheField_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("permissionSheet");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("submits");
        QTest::addColumn<QString>("promptAfter");
        QTest::newRow("a prompt submits") << "fix it" << false << false << true << "fix it";
        QTest::newRow("spaces submit") << "   " << false << false << true << "   ";
        QTest::newRow("empty: no submission") << "" << false << false << false << "";
        QTest::newRow("empty with the permission sheet up: nothing") << "" << true << false << false << "";
        QTest::newRow("a highlighted pill fills the field, nothing sent") << "" << false << true << false << "Fix grammar";
    }

    // Return has two meanings. With a pill highlighted it copies that prompt into the field and
    // sends nothing; otherwise it submits whatever is in the field, unless that is empty.
    void returnInTheField()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, permissionSheet);
        QFETCH(bool, highlighted);
        QFETCH(bool, submits);
        QFETCH(QString, promptAfter);
        PromptFixture f;
        f.type(prompt);
        f.model.setShowPermissionModal(permissionSheet);
        if (highlighted) {
            f.suggest(five);
            // The first Tab goes from no highlight to index 0, which is why the row expects "Fix
            // grammar" in the field.
            f.press(Qt::Key_Tab);
            QCOMPARE(f.highlight(), 0);
        }
        f.press(Qt::Key_Return);
        QCOMPARE(f.submitted(), submits);
        QCOMPARE(f.model.inputText(), promptAfter);
        QCOMPARE(f.input().editor()->text(), promptAfter);
        // Using a pill clears the suggestions and the highlight but keeps the focus in the field,
        // ready for a second Return. The history keeps its size: the prompt is neither taken out
        // nor added again.
        if (highlighted) {
            QVERIFY(f.model.promptSuggestions().isEmpty());
            QVERIFY(f.input().pills().isEmpty());
            QCOMPARE(f.highlight(), std::nullopt);
            QVERIFY(f.view.state().isInputFocused);
            QCOMPARE(f.prompts_.history().size(), five.size());
        }
    }

    // Four Tabs visit the indices 0 to 3. The fifth does not wrap round to the first pill: it
    // clears the highlight and moves the focus to the provider button.
    void tabWalksFourPillsThenMovesOn()
    {
        PromptFixture f;
        f.suggest(five);
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.field()->setFocus();
        QCOMPARE(f.input().pills().size(), 4);
        QList<int> highlights;
        for (int press = 0; press < 4; ++press) {
            f.press(Qt::Key_Tab);
            highlights << f.highlight().value_or(-1);
            int selected = 0;
            for (const PromptSuggestionPillButton* pill : f.input().pills())
                selected += pill->isSelected() ? 1 : 0;
            // Counting the selected pills catches one that kept its highlight when the next pill
            // took it over.
            QCOMPARE(selected, 1);
            QVERIFY(f.input().pills()[highlights.last()]->isSelected());
        }
        QCOMPARE(highlights, (QList<int> { 0, 1, 2, 3 }));
        QVERIFY(f.view.state().isInputFocused);
        f.press(Qt::Key_Tab);
        QCOMPARE(f.highlight(), std::nullopt);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.input().bar()->providerButton()));
        QVERIFY(!f.view.state().isInputFocused);
    }

    // The argument identifies a key press, so that a press arriving by two routes counts once. The
    // repeated call still returns true, as the key has been dealt with, but does not move: 4711,
    // 4711 and 4712 give the indices 0, 0 and 1.
    void oneTabSeenTwiceMovesOnce()
    {
        PromptFixture f;
        f.suggest(five);
        QVERIFY(f.view.keyboard().cyclePromptSuggestion(4711));
        QVERIFY(f.view.keyboard().cyclePromptSuggestion(4711));
        QCOMPARE(f.highlight(), 0);
        QVERIFY(f.view.keyboard().cyclePromptSuggestion(4712));
        QCOMPARE(f.highlight(), 1);
    }

    // Without pills Tab leaves the field for the next control, Shift+Tab for the one before.
    void tabWithoutSuggestionsMovesOn()
    {
        PromptFixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.field()->setFocus();
        QVERIFY(f.view.state().isInputFocused);
        f.press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.input().bar()->providerButton()));
        QVERIFY(!f.view.state().isInputFocused);
        // The editor must still be empty: a Tab treated as text would have left a tab character in
        // it.
        QCOMPARE(f.input().editor()->text(), QString());
        f.field()->setFocus();
        f.press(Qt::Key_Backtab, Qt::ShiftModifier);
        // The control before the field is not named here. It is enough that the focus leaves the
        // field and stays within the view.
        QVERIFY(QApplication::focusWidget() != f.field());
        QVERIFY(f.view.isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(f.input().editor()->text(), QString());
    }

    void typingDropsTheHighlight()
    {
        PromptFixture f;
        f.suggest(five);
        f.press(Qt::Key_Tab);
        QCOMPARE(f.highlight(), 0);
        f.type(QStringLiteral("x"));
        QCOMPARE(f.highlight(), std::nullopt);
        // The pills themselves are still there after the key; only the highlight goes. The
        // emptiness check comes first because first() must not be called on an empty list.
        QVERIFY(!f.input().pills().isEmpty() && !f.input().pills().first()->isSelected());
    }

    void removingAPillForgetsThePrompt()
    {
        PromptFixture f;
        f.suggest(five);
        QTest::mouseClick(f.input().pills()[1]->removeButton(), Qt::LeftButton);
        QVERIFY(!f.prompts_.history().contains(QStringLiteral("Make it shorter")));
        QCOMPARE(f.model.promptSuggestions(), (QStringList { "Fix grammar", "Translate to German", "More formal", "Add emoji" }));
        // Four suggestions remain, so all of them fit: "Add emoji", which had no pill before, gets
        // the fourth one.
        QCOMPARE(f.input().pills().size(), 4);
        QCOMPARE(f.input().pills()[1]->suggestion(), QStringLiteral("Translate to German"));
    }

    // Delete on a highlighted pill forgets its prompt as its × does; the highlight stays on the
    // pill now in its place, or the last. Without a highlight Delete edits the text as usual.
    void deleteOnAHighlightedPill_data()
    {
        // The tabs column is the number of Tab presses from no highlight, so n presses highlight
        // index n - 1. After the removal the index stays the same, unless it now lies past the end
        // of the list.
        QTest::addColumn<QStringList>("suggestions");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("forgotten");
        QTest::addColumn<std::optional<int>>("highlightAfter");
        QTest::addColumn<QString>("text");
        // Blank text: every prompt of the history still matches it after the removal.
        QTest::newRow("first of five") << five << 1 << QStringLiteral("Fix grammar") << std::optional<int>(0) << QStringLiteral("  ");
        // Index 3 is removed and four suggestions are left, so 3 is still valid and now means "Add
        // emoji". In the next row index 2 is removed and two are left, so the highlight steps back
        // to 1.
        QTest::newRow("fourth of five") << five << 4 << QStringLiteral("More formal") << std::optional<int>(3) << QStringLiteral("  ");
        QTest::newRow("last of three: the one before") << five.mid(0, 3) << 3 << QStringLiteral("Translate to German")
                                                       << std::optional<int>(1) << QStringLiteral("  ");
        QTest::newRow("the only one: no highlight left") << five.mid(0, 1) << 1 << QStringLiteral("Fix grammar")
                                                         << std::optional<int>() << QStringLiteral("  ");
        // No Tab is pressed here, so Delete goes to the editor: it takes one of the two blanks and
        // the history keeps all its prompts.
        QTest::newRow("no highlight: the text loses a character") << five << 0 << QString() << std::optional<int>() << QStringLiteral(" ");
    }

    void deleteOnAHighlightedPill()
    {
        QFETCH(QStringList, suggestions);
        QFETCH(int, tabs);
        QFETCH(QString, forgotten);
        QFETCH(std::optional<int>, highlightAfter);
        QFETCH(QString, text);
        PromptFixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.field()->setFocus();
        // Typed before any Tab, since typing drops the highlight.
        f.type(QStringLiteral("  "));
        f.suggest(suggestions);
        // Through the window, as the desktop delivers keys: the panel sees them before the field.
        // Each press comes on a later millisecond of the event clock, as a person's presses do:
        // the view takes two Tab presses of one time for one.
        const auto press = [&f](Qt::Key key) {
            QElapsedTimer pressed;
            pressed.start();
            QTest::keyClick(f.view.windowHandle(), key);
            f.settle();
            QVERIFY(QTest::qWaitFor([&pressed] { return pressed.elapsed() >= 1; }));
        };
        // Moves the caret in front of the two blanks. At the end of the text Delete would have no
        // character to take in the row without a highlight.
        press(Qt::Key_Home);
        for (int tab = 0; tab < tabs; ++tab)
            press(Qt::Key_Tab);
        press(Qt::Key_Delete);
        QCOMPARE(f.input().editor()->text(), text);
        QCOMPARE(f.prompts_.history().size(), suggestions.size() - (forgotten.isEmpty() ? 0 : 1));
        QVERIFY(!f.prompts_.history().contains(forgotten));
        QVERIFY(!f.model.promptSuggestions().contains(forgotten));
        QCOMPARE(f.highlight(), highlightAfter);
        // An empty optional equals no position, so when no highlight is expected every remaining
        // pill must be unselected.
        for (int position = 0; position < f.input().pills().size(); ++position)
            QCOMPARE(f.input().pills()[position]->isSelected(), highlightAfter == position);
        QCOMPARE(QApplication::focusWidget(), f.field());
        QVERIFY(f.view.state().isInputFocused);
    }

    void clickingAPillUsesItWithoutSending()
    {
        PromptFixture f;
        f.suggest(five);
        // Without a position mouseClick() would press the middle of the pill; this point lies near
        // its top left corner.
        QTest::mouseClick(f.input().pills()[2], Qt::LeftButton, {}, QPoint(6, 6));
        QCOMPARE(f.model.inputText(), QStringLiteral("Translate to German"));
        QVERIFY(!f.submitted());
        QCOMPARE(f.prompts_.history().size(), five.size());
    }

    void requestDimsTheFieldAndGivesTheFocusBack()
    {
        PromptFixture f;
        f.suggest(five);
        // The flag is set directly, so that the request has a focus to take away whatever the
        // window system did.
        f.view.updateState([](ContentViewState& state) { state.isInputFocused = true; });
        f.model.requests().setIsProcessing(true);
        QVERIFY(!f.view.state().isInputFocused);
        QVERIFY(!f.input().editor()->isEnabled());
        QCOMPARE(f.input().editorOpacity(), PromptInputView::processingOpacity);
        for (const PromptSuggestionPillButton* pill : f.input().pills())
            QVERIFY(!pill->isEnabled());

        f.model.requests().setIsProcessing(false);
        QCOMPARE(f.input().editorOpacity(), 1.0);
        QVERIFY(f.input().editor()->isEnabled());
        // The focus comes back 100 ms after the request ends: at 99 ms it is still away, one more
        // millisecond brings it. The field is enabled again at once, before the focus returns.
        f.scheduler().advance(99ms);
        QVERIFY(!f.view.state().isInputFocused);
        f.scheduler().advance(1ms);
        QVERIFY(f.view.state().isInputFocused);
        QVERIFY(f.input().containsFocus());
    }

    void commandDelete_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<int>("requests");
        QTest::newRow("selected entries") << true << false << 1;
        QTest::newRow("nothing selected") << false << false << 0;
        QTest::newRow("a request runs") << true << true << 0;
    }

    // Ctrl+Backspace asks for the selected history entries to be deleted, and does so only with a
    // selection and no request running. The text "keep" must survive in each row, even with
    // nothing selected, although a plain Qt text edit would delete a word on this key.
    void commandDelete()
    {
        QFETCH(bool, selection);
        QFETCH(bool, processing);
        QFETCH(int, requests);
        PromptFixture f;
        f.addTexts({ "a", "b" });
        f.type(QStringLiteral("keep"));
        if (selection)
            f.model.setSelectedClipboardIndicesInOrder({ 1 });
        // Only the view's request is counted; whether entries are then deleted is not checked
        // here.
        QSignalSpy deletes(&f.view, &ContentView::deleteSelectionRequested);
        f.model.requests().setIsProcessing(processing);
        // The field is disabled while a request runs; the handler checks again all the same.
        if (processing)
            f.input().deleteSelectionFromPrompt();
        else
            f.press(Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(deletes.count(), requests);
        QCOMPARE(f.input().editor()->text(), QStringLiteral("keep"));
    }

    void escapeAsksToHideThePanels()
    {
        PromptFixture f;
        // The spy is created after the fixture, so signals sent while the view was being built and
        // shown do not count.
        QSignalSpy hides(&PanelEvents::shared(), &PanelEvents::hideMainWindowsRequested);
        f.press(Qt::Key_Escape);
        QCOMPARE(hides.size(), 1);
    }

    // The provider popover closed by the user gives the keyboard to the prompt, wherever it was
    // before: what is typed next lands there. A click beside it leaves it where the click put it.
    void providerPopoverClosedGivesThePromptTheKeyboard_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close button") << false;
    }
    void providerPopoverClosedGivesThePromptTheKeyboard()
    {
        QFETCH(bool, escape);
        PromptFixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        // Takes the focus from whatever holds it, so that finding it in the field at the end is
        // the work of the closing popover and not a leftover.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        PromptBar* bar = f.input().bar();
        QTest::mouseClick(bar->providerButton(), Qt::LeftButton);
        QWidget* popover = bar->providerPopover();
        // The key or click below is meant for an open popover, so the test waits until it is the
        // active popup.
        QTRY_COMPARE(QApplication::activePopupWidget(), popover);
        if (escape)
            QTest::keyClick(popover->focusWidget() ? popover->focusWidget() : popover, Qt::Key_Escape);
        else
            QTest::mouseClick(bar->providerPopover()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!popover->isVisible());
        f.settle();
        // A focus change put on the scheduler needs its clock moved by hand. The polling below
        // waits in real time and would not move it.
        f.scheduler().advance(100ms);
        QTRY_COMPARE(QApplication::focusWidget(), f.field());
        QVERIFY(f.view.state().isInputFocused);
    }

    // Up and Down belong to the history only when the caret is at the matching end of the text.
    // Down at the end of "ab" moves the selection from index 1 to 0; Up with the caret between the
    // two letters changes nothing; after Home, Up moves it back to 1.
    void arrowsMoveTheHistorySelection()
    {
        PromptFixture f;
        f.addTexts({ "oldest", "middle", "newest" });
        f.model.refreshHistorySnapshots(false);
        f.model.setSelectedClipboardIndicesInOrder({ 1 });
        f.type(QStringLiteral("ab"));
        f.press(Qt::Key_Down);
        f.settle();
        QCOMPARE(f.model.selectedClipboardIndicesInOrder(), HistoryIndices { 0 });
        f.press(Qt::Key_Left);
        f.press(Qt::Key_Up);
        QCOMPARE(f.model.selectedClipboardIndicesInOrder(), HistoryIndices { 0 });
        f.press(Qt::Key_Home);
        f.press(Qt::Key_Up);
        f.settle();
        QCOMPARE(f.model.selectedClipboardIndicesInOrder(), HistoryIndices { 1 });
    }

    // One line of the prompt shows whole, without the scroll bar, above the pills and the bar, at
    // the usual font and larger ones; the pills keep clear of the bar, the placeholder's lines end
    // in an ellipsis rather than at the edge.
    void fieldFitsItsFont_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::newRow("usual font") << 1.0;
        QTest::newRow("larger font") << 1.5;
        QTest::newRow("twice the font") << 2.0;
        QTest::newRow("three times the font") << 3.0;
    }

    void fieldFitsItsFont()
    {
        QFETCH(double, fontScale);
        // Declared before the fixture, so the scaled font is in force while the view is built and
        // until it has been destroyed.
        const ScaledApplicationFont font(fontScale);
        PromptFixture f;
        f.suggest(five);
        const QList<PromptSuggestionPillButton*>& pills = f.input().pills();
        // The number of pills does not depend on the font. The wait that follows needs both of its
        // conditions: pills that all still sit at x = 0 also count as sorted.
        QCOMPARE(pills.size(), 4);
        // Laid out: one after the other.
        QTRY_VERIFY(std::ranges::is_sorted(pills, std::ranges::less(), [](const QWidget* pill) { return pill->x(); })
                    && pills.first()->x() < pills.last()->x());
        auto* editor = qobject_cast<QAbstractScrollArea*>(f.field());
        QVERIFY(editor);
        // A visible scroll bar would mean that the field is too low for one line. It is checked
        // empty and again with text, since typing can change the answer.
        QVERIFY(!editor->verticalScrollBar()->isVisible());
        f.type(QStringLiteral("fix it"));
        QVERIFY(!editor->verticalScrollBar()->isVisible());
        const QRect field = f.input().rect();
        // This and the rectangles below are mapped into the input view's coordinates. Positions
        // relative to different parents could not be compared with contains() and intersects().
        const QRect text(editor->mapTo(&f.input(), QPoint(0, 0)), editor->size());
        QVERIFY(text.height() > editor->fontMetrics().lineSpacing());
        const auto placed = [&f](const QWidget* widget) { return QRect(widget->mapTo(&f.input(), QPoint(0, 0)), widget->size()); };
        const QRect bar = placed(f.input().bar());
        QVERIFY(field.contains(bar) && !bar.intersects(text));
        // The label is hidden by now, because text has been typed, but its text and geometry can
        // still be measured.
        const QLabel* placeholder = f.input().placeholder();
        for (const QString& line : placeholder->text().split(QLatin1Char('\n')))
            QVERIFY2(placeholder->fontMetrics().horizontalAdvance(line) <= placeholder->contentsRect().width(), qPrintable(line));
        // The hint's lines, as drawn, keep clear of the bar and the pills.
        const QStringList hintLines = placeholder->text().split(QLatin1Char('\n'));
        QCOMPARE(hintLines.size(), 2);
        // The label may be larger than what it draws, so a rectangle is built for each line: the
        // first starts at the top left of the contents, the second one line height lower, each as
        // wide as its own text.
        const QPoint hintStart = placeholder->mapTo(&f.input(), placeholder->contentsRect().topLeft());
        const int lineHeight = placeholder->fontMetrics().lineSpacing();
        QList<QRect> hint;
        for (int line = 0; line < hintLines.size(); ++line)
            hint << QRect(hintStart + QPoint(0, line * lineHeight),
                          QSize(placeholder->fontMetrics().horizontalAdvance(hintLines[line]), lineHeight));
        for (const QRect& line : hint)
            QVERIFY2(field.contains(line) && !line.intersects(bar),
                     qPrintable(QStringLiteral("hint line %1,%2 %3x%4, bar %5,%6").arg(line.x()).arg(line.y()).arg(line.width())
                                    .arg(line.height()).arg(bar.x()).arg(bar.y())));
        // The pills narrow beside the bar rather than run under it.
        for (const PromptSuggestionPillButton* pill : pills) {
            const QRect at = placed(pill);
            QVERIFY(field.contains(at) && !at.intersects(text) && !at.intersects(bar));
            for (const QRect& line : hint)
                QVERIFY2(!at.intersects(line), qPrintable(QStringLiteral("pill at %1, hint line ends at %2").arg(at.top()).arg(line.bottom())));
            // Narrowing has a floor: a pill that kept clear of the bar by shrinking below its
            // minimum would fail here.
            QVERIFY(pill->width() >= pill->minimumSizeHint().width());
        }
    }

    void placeholderOnlyWhileEmpty()
    {
        PromptFixture f;
        QLabel* placeholder = f.input().placeholder();
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->text(), PromptInputView::placeholderText());
        // Mouse events have to pass through the label, or it would keep a click on the hint from
        // reaching the field beneath.
        QVERIFY(placeholder->testAttribute(Qt::WA_TransparentForMouseEvents));
        // One blank is enough to hide the hint: it depends on the field being empty, not on its
        // text being blank.
        f.type(QStringLiteral(" "));
        QVERIFY(!placeholder->isVisible());
        f.press(Qt::Key_Backspace);
        QVERIFY(placeholder->isVisible());
        QCOMPARE(f.input().height(), PromptInputView::fieldHeight);
    }
};

QTEST_MAIN(tst_PromptInput)
#include "tst_PromptInput.moc"
