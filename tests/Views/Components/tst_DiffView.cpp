/*
 * Drives a DiffView through its public configuration and checks what the two panes then show, copy
 * and call back. Most tests follow one path: build a Configuration, pass it to apply(), find
 * widgets by object name inside "originalPane" or "updatedPane", then compare text, character
 * formats, visibility or counters. Clipboard, defaults, window system and scheduler are
 * process-wide services in Platform, so in-memory ones are installed before the view that uses
 * them. Work handed to the utility pool comes back through the event loop, which is why several
 * checks wait or retry instead of comparing at once.
 */
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryPasteboard.h"
#include "HeldUtilityPool.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWindowSystem.h"
#include "ManualScheduler.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "TemporaryXdg.h"
#include "Views/Components/DiffPaneTextEdit.h"
#include "Views/Components/DiffView.h"
#include "Views/Components/EmptyStateButton.h"
#include "Views/Components/GradientGlow.h"
#include "Views/Components/LargeTextPreview.h"
#include "Views/Components/ProcessingPlaceholder.h"
#include "Views/Components/TextWrapMode.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QStackedLayout>
#include <QLocale>
#include <QTest>
#include <QTextCursor>
#include <QThreadPool>
#include <QToolButton>

namespace {

// Records the preserve flag as it stood when each write arrived.
class RecordingPasteboard : public InMemoryPasteboard {
public:
    // Reads the flag before passing the items on, so the list holds its value at the moment of the
    // write and not after it. The list also grows by one per call, which lets a test detect a
    // second write.
    bool writeItems(const QList<PasteboardItem>& items) override
    {
        flagsAtWrite.append(ClipboardManager::shared().shouldPreserveExistingSourceOnNextChange());
        return InMemoryPasteboard::writeItems(items);
    }
    // One entry per writeItems() call, in call order.
    QList<bool> flagsAtWrite;
};

// Counts the windows shown while it watches.
class ShownWindows : public QObject {
public:
    int count = 0;

protected:
    // Installed on the application object, so it sees events sent to every widget on the main
    // thread. It passes the base result on, so the events still reach their targets.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // isWidgetType() has to come before the static_cast, since the watched object can be any
        // QObject. isWindow() leaves out child widgets, which also get Show events.
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Format of the character at a zero-based document position, counted in displayed characters: a
// tab shown as four arrows takes four positions.
QTextCharFormat formatAt(QTextDocument* document, int position)
{
    QTextCursor cursor(document);
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor goes one
    // past the wanted character: for position 5 it stands at 6.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// Returns an invalid QColor when the character has no background of its own, so comparing with
// QColor() means "not highlighted" and can't be confused with a black or transparent brush.
QColor backgroundAt(QTextDocument* document, int position)
{
    const QTextCharFormat format = formatAt(document, position);
    return format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color() : QColor();
}

// Returns the widget a pane is showing now, which tells the states apart: text editor, large-text
// preview, empty state or running placeholder. Gives nullptr if the pane has no stack of its own.
QWidget* currentContent(DiffView& view, const char* pane)
{
    auto* card = view.findChild<QWidget*>(pane);
    // The pane's own stack, not one inside the content it shows.
    for (auto* stack : card->findChildren<QStackedLayout*>()) {
        // findChildren() searches at every depth. The pane's own stack is laid out on a widget
        // that is a direct child of the card, so its grandparent widget is the card; a deeper
        // stack fails this test.
        if (stack->parentWidget()->parentWidget() == card)
            return stack->currentWidget();
    }
    return nullptr;
}

// Header buttons carry their symbol name as object name. Both panes can use the same symbol, so
// the search starts from the pane and not from the view.
QToolButton* button(DiffView& view, const char* pane, const char* symbol)
{
    return view.findChild<QWidget*>(pane)->findChild<QToolButton*>(symbol);
}

// Base configuration with editing and clearing enabled on both sides. Tests change single fields
// of the result before apply(), so a disabled button in a test comes from that change or from the
// view's own rules.
DiffView::Configuration configuration(const QString& original, const QString& updated)
{
    DiffView::Configuration configuration;
    configuration.original = original;
    configuration.updated = updated;
    configuration.isEditOriginalEnabled = true;
    configuration.isEditUpdatedEnabled = true;
    configuration.isClearOriginalEnabled = true;
    configuration.isClearUpdatedEnabled = true;
    return configuration;
}

} // namespace

// Qt Test runs each private slot as a test, with init() and cleanup() around every data row. A
// slot ending in _data fills the rows for the slot of the same name.
class DiffViewTest : public QObject {
    Q_OBJECT

private:
    // Not owned: Platform holds the pasteboard. The pointer is replaced in each init(), so it is
    // valid only for the current test row.
    RecordingPasteboard* m_pasteboard = nullptr;
    TemporaryXdg m_xdg;

private Q_SLOTS:
    // Counts are grouped as the locale groups them: one locale whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Gives each row fresh defaults, an empty pasteboard with no recorded writes and a new shared
    // ClipboardManager, so change counts start over and a test can expect exactly one write.
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto pasteboard = std::make_unique<RecordingPasteboard>();
        // The raw pointer must be taken before the move below, which leaves the unique_ptr empty.
        m_pasteboard = pasteboard.get();
        Platform::setPasteboard(std::move(pasteboard));
        ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
    }

    void cleanup()
    {
        // Lets background work finish first, so that no job left over from a test runs on while
        // the shared manager is removed or the next test installs its services.
        Platform::utilityPool().waitForDone();
        ClipboardManager::setShared(nullptr);
    }

    // A diff pane wraps an overlong word anywhere (at words it takes a large part of a second),
    // and prose at words again.
    void diffPanesWrapOverlongWordsAnywhere()
    {
        DiffPaneTextEdit pane;
        // One character over the longest word that is still wrapped at words, the smallest length
        // that switches the mode.
        pane.showDocument(std::make_unique<QTextDocument>(QString(TextWrapMode::longestWrappedWord + 1, QLatin1Char('x'))));
        QCOMPARE(pane.document()->defaultTextOption().wrapMode(), QTextOption::WrapAnywhere);
        // The same pane is used again, which shows that the wrap mode is chosen per document and
        // doesn't stick after an overlong word.
        pane.showDocument(std::make_unique<QTextDocument>(QStringLiteral("a few words")));
        QCOMPARE(pane.document()->defaultTextOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // Building the view shows no window of its own: each would flash up and take the keyboard
    // from the program the user is in while the panels are made at launch.
    void buildingShowsNoWindow()
    {
        ShownWindows shown;
        qApp->installEventFilter(&shown);
        // The parent panel itself is not shown, so any Show event counted here comes from a widget
        // that was a window of its own while the view was being built.
        QWidget panel;
        DiffView view(&panel);
        qApp->removeEventFilter(&shown);
        QCOMPARE(shown.count, 0);
    }

    void segmentsAreFormattedPerCharacter()
    {
        DiffView view;
        // Against "cat\tx" the new text drops "a" and inserts a tab after "c" and a hyphen after
        // "t". The second tab and the "x" are unchanged.
        view.apply(configuration("cat\tx", "c\tt-\tx"));
        QVERIFY(view.segments());
        QTextDocument* updated = view.updatedText()->document();
        // Each tab is drawn as four arrows and the hyphen as U+2011, which doesn't break lines.
        // Positions are therefore: c 0, inserted arrows 1 to 4, t 5, hyphen 6, unchanged arrows 7
        // to 10, x 11.
        QCOMPARE(updated->toPlainText(), QStringLiteral("c→→→→t\u2011→→→→x"));
        // Position 1 is the first arrow of the inserted tab: it has the green of an insertion
        // behind it and the blue of a tab arrow in front.
        const QColor green = backgroundAt(updated, 1);
        // The alpha is stored in limited steps, so it is rounded to whole percent before
        // comparing.
        QCOMPARE(qRound(green.alphaF() * 100), 20);
        QVERIFY(green.green() > green.red());
        QCOMPARE(formatAt(updated, 1).foreground().color(), QColor(0, 122, 255));
        QCOMPARE(backgroundAt(updated, 0), QColor());
        // The inserted hyphen gets the same green as the inserted tab, so the highlight doesn't
        // depend on the kind of character.
        QCOMPARE(backgroundAt(updated, 6), green);
        // The unchanged tab: blue arrows on light blue.
        QCOMPARE(qRound(backgroundAt(updated, 7).alphaF() * 100), 15);
        QCOMPARE(formatAt(updated, 7).foreground().color(), QColor(0, 122, 255));

        QTextDocument* original = view.originalText()->document();
        QCOMPARE(original->toPlainText(), QStringLiteral("cat→→→→x"));
        // Only the removed "a" at position 1 is struck out; its neighbours "c" and "t" must stay
        // plain, which proves the marks are set per character and not per word.
        QVERIFY(formatAt(original, 1).fontStrikeOut());
        QCOMPARE(qRound(backgroundAt(original, 1).alphaF() * 100), 20);
        QVERIFY(!formatAt(original, 0).fontStrikeOut());
        QVERIFY(!formatAt(original, 2).fontStrikeOut());
    }

    // A pane shows its scroll bar only when its text overflows.
    void scrollBarsOnlyForOverflow()
    {
        DiffView view;
        view.resize(600, 300);
        view.apply(configuration(QStringLiteral("one line"), QStringLiteral("one line too")));
        view.show();
        // A scroll bar of an unshown view is invisible in any case, so the checks below mean
        // something only after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A maximum of 0 means there is nothing to scroll. The layout settles through the event
        // loop, hence the retry before the visibility is read.
        QTRY_VERIFY(view.updatedText()->verticalScrollBar()->maximum() == 0);
        QVERIFY(!view.originalText()->verticalScrollBar()->isVisible());
        QVERIFY(!view.updatedText()->verticalScrollBar()->isVisible());
        // Two hundred lines can't fit in a view 300 pixels high, so both panes must overflow.
        const QString lines = QStringLiteral("line\n").repeated(200);
        view.apply(configuration(lines, lines + QStringLiteral("more")));
        QTRY_VERIFY(view.updatedText()->verticalScrollBar()->isVisible());
        QVERIFY(view.originalText()->verticalScrollBar()->isVisible());
    }

    // While a request runs the result pane says so: the turning indicator over the instruction
    // that runs, and the pane glows; the old result or "Nothing here yet" comes back when it ends.
    void runningRequestFillsTheResultPane_data()
    {
        QTest::addColumn<QString>("updated");
        QTest::addColumn<bool>("deferred");
        QTest::newRow("no result yet") << QString() << false;
        QTest::newRow("regenerating a result") << QStringLiteral("old answer") << false;
        // Deferral alone would leave the pane blank with a button to show the history; this row
        // shows that a running request takes precedence over it.
        QTest::newRow("history not shown yet") << QStringLiteral("old answer") << true;
    }

    void runningRequestFillsTheResultPane()
    {
        QFETCH(QString, updated);
        QFETCH(bool, deferred);
        DiffView view;
        DiffView::Configuration c = configuration(QStringLiteral("original"), updated);
        c.isUpdatedHistoryDeferred = deferred;
        c.runningPrompt = QStringLiteral("Make it\nformal");
        view.apply(c);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* running = qobject_cast<ProcessingPlaceholder*>(currentContent(view, "updatedPane"));
        QVERIFY(running);
        // The line break of the prompt becomes a space, so the instruction reads as one line, and
        // curly quotes are put round it.
        QCOMPARE(running->promptText(), QStringLiteral("\u201CMake it formal\u201D"));
        QCOMPARE(view.findChildren<GradientGlow*>().size(), 1);
        // The static function must reach the same state from the configuration as the widgets
        // show.
        QCOMPARE(DiffView::updatedContent(c, false), DiffView::UpdatedContent::Running);

        c.runningPrompt.reset();
        view.apply(c);
        QVERIFY(!qobject_cast<ProcessingPlaceholder*>(currentContent(view, "updatedPane")));
        // The glow may outlive the apply() that ends the request, so its removal is waited for,
        // while the placeholder has to be gone at once.
        QTRY_COMPARE(view.findChildren<GradientGlow*>().size(), 0);
        if (updated.isEmpty())
            QVERIFY(qobject_cast<EmptyStateButton*>(currentContent(view, "updatedPane")));
    }

    // Rows give a selection in displayed positions, end exclusive, and the source text it must put
    // on the clipboard instead of the arrows and the special hyphen.
    void selectionCopiesTheSegmentsOwnText_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("copied");

        // Shown as "x→→→→‑y", a block separator, "z".
        QTest::newRow("everything") << 0 << 9 << "x\t-y\r\nz";
        // Positions 2 to 5 are the last three arrows and the hyphen. A partly selected tab is
        // copied as one whole tab, and U+2011 turns back into "-".
        QTest::newRow("part of the arrows and the hyphen") << 2 << 6 << "\t-";
        // Position 7 is the block separator, a single character in the document, yet both
        // characters of the source's "\r\n" are copied.
        QTest::newRow("the line break") << 7 << 8 << "\r\n";
    }

    void selectionCopiesTheSegmentsOwnText()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, copied);
        DiffView view;
        view.apply(configuration("a", "x\t-y\r\nz"));
        QTextCursor selection(view.updatedText()->document());
        // This call moves the anchor too; the next keeps it there and moves only the position,
        // which makes the selection.
        selection.setPosition(start);
        selection.setPosition(end, QTextCursor::KeepAnchor);
        view.updatedText()->setTextCursor(selection);
        view.updatedText()->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // An empty result means there is nothing to compare yet. Treating it as a text would strike
    // out all five letters of "hello".
    void originalWithoutResultHasNoRemovals()
    {
        DiffView view;
        view.apply(configuration("hello", ""));
        QCOMPARE(currentContent(view, "updatedPane"), static_cast<QWidget*>(view.findChild<QWidget*>("updatedPane")->findChild<EmptyStateButton*>()));
        QCOMPARE(view.originalText()->document()->toPlainText(), QStringLiteral("hello"));
        for (int position = 0; position < 5; ++position)
            QVERIFY(!formatAt(view.originalText()->document(), position).fontStrikeOut());
    }

    void emptyStatesOpenTheEditorsWhenEnabled()
    {
        int editsOriginal = 0;
        int editsUpdated = 0;
        DiffView view;
        DiffView::Configuration c = configuration("", "");
        c.onEditOriginal = [&] { ++editsOriginal; };
        c.onEditUpdated = [&] { ++editsUpdated; };
        // Only the updated side is disabled, so one test covers both outcomes: the first click
        // calls its editor callback and the second must call nothing.
        c.isEditUpdatedEnabled = false;
        view.apply(c);
        auto* originalEmpty = qobject_cast<EmptyStateButton*>(currentContent(view, "originalPane"));
        auto* updatedEmpty = qobject_cast<EmptyStateButton*>(currentContent(view, "updatedPane"));
        QVERIFY(originalEmpty && updatedEmpty);
        QTest::mouseClick(originalEmpty, Qt::LeftButton);
        QTest::mouseClick(updatedEmpty, Qt::LeftButton);
        QCOMPARE(editsOriginal, 1);
        QCOMPARE(editsUpdated, 0);
    }

    // Switching to a dark theme while running keeps the empty state readable: half the new text
    // colour, also while disabled (the updated pane's before a result).
    void emptyStateFollowsAThemeChange()
    {
        // The application palette is shared by the tests that follow, so it is kept here and put
        // back below.
        const QPalette before = QApplication::palette();
        QWidget window;
        auto* button = new EmptyStateButton(&window);
        button->setEnabled(false);
        window.show();
        QPalette dark = before;
        dark.setColor(QPalette::WindowText, Qt::white);
        QApplication::setPalette(dark);
        // Lets pending events, such as those that follow a palette change, be handled before the
        // button's colour is read.
        QCoreApplication::processEvents();
        const QColor text = button->palette().color(QPalette::Disabled, QPalette::ButtonText);
        // Restored before the comparisons, because a failing QCOMPARE returns from the function at
        // once and would leave the dark palette in place.
        QApplication::setPalette(before);
        QCoreApplication::processEvents();
        QCOMPARE(text.rgb(), QColor(Qt::white).rgb());
        // Half of 255 is 127.5, which is stored as 128. rgb() above ignores alpha, so the colour
        // and its opacity are checked separately.
        QCOMPARE(text.alpha(), 128);
    }

    void limits_data()
    {
        QTest::addColumn<qsizetype>("originalLength");
        QTest::addColumn<qsizetype>("updatedLength");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("editEnabled");

        // One character over the display limit: the pane shows the first 100,000, says so in its
        // caption and disables editing.
        QTest::newRow("original beyond the display limit") << qsizetype(100001) << qsizetype(3) << "Showing first 100,000 of 100,001 chars" << false;
        // One character over the comparison cap but far below the display limit: the text is not
        // compared, yet it is shown without a caption and can still be edited.
        QTest::newRow("original beyond the comparison cap") << qsizetype(10001) << qsizetype(3) << "" << true;
        // The cap applies to either side: here a three-character original also goes without
        // segments because the other text is too long.
        QTest::newRow("updated beyond the comparison cap") << qsizetype(3) << qsizetype(10001) << "" << true;
    }

    void limits()
    {
        QFETCH(qsizetype, originalLength);
        QFETCH(qsizetype, updatedLength);
        QFETCH(QString, caption);
        QFETCH(bool, editEnabled);
        DiffView view;
        view.apply(configuration(QString(originalLength, u'a'), QString(updatedLength, u'b')));
        // Finishing the pool's work and then handling events gives a comparison, had one been
        // started, the chance to deliver. Missing segments therefore mean that none was made, not
        // that it is late.
        Platform::utilityPool().waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!view.segments());
        // The pane's second label holds the caption.
        auto* captionLabel = view.findChild<QWidget*>("originalPane")->findChildren<QLabel*>().at(1);
        QCOMPARE(captionLabel->text(), caption);
        // The view is not shown in this test, so isVisible() would be false in every row.
        // isVisibleTo() tells whether the label would appear along with the view.
        QCOMPARE(captionLabel->isVisibleTo(&view), !caption.isEmpty());
        QCOMPARE(button(view, "originalPane", "square.and.pencil")->isEnabled(), editEnabled);
        QVERIFY(qobject_cast<LargeTextPreview*>(currentContent(view, "originalPane")));
        QVERIFY(qobject_cast<LargeTextPreview*>(currentContent(view, "updatedPane")));
    }

    void longTextsAreComparedOffTheMainThread()
    {
        // Together just over what is compared on the main thread: the cost grows with the square.
        DiffView view;
        view.apply(configuration(QString(2100, u'a'), QString(2100, u'b')));
        QVERIFY(!view.segments());
        // Until the segments arrive the pane shows the text in the plain preview.
        QVERIFY(qobject_cast<LargeTextPreview*>(currentContent(view, "updatedPane")));
        // A newer text wins over a comparison still running.
        view.apply(configuration(QString(2100, u'a'), QString(2099, u'a') + u'c'));
        // After the first comparison, which has nothing in common to skip: with the sanitizer on
        // a loaded 2-core machine the two have taken 45 s at three thousand characters each.
        QTRY_VERIFY_WITH_TIMEOUT(view.segments().has_value(), 120000);
        // Only the second pair ends in "c": 2099 equal letters, then one that differs. A result of
        // the first comparison would end in "b", so this proves that the outdated one was dropped.
        QCOMPARE(view.segments()->right.last().text, QStringLiteral("c"));
        QCOMPARE(currentContent(view, "updatedPane"), static_cast<QWidget*>(view.updatedText()));
    }

    // While the history is deferred, the button for the previous version turns into "Show History"
    // and the pane's other controls are hidden. Clicking it still calls onGoToPreviousVersion.
    void deferredHistoryOffersOnlyShowHistory()
    {
        int previous = 0;
        DiffView view;
        DiffView::Configuration c = configuration("text", "result");
        c.isUpdatedHistoryDeferred = true;
        c.updatedVersionLabel = "2 of 3";
        c.canGoToPreviousVersion = true;
        c.onGoToPreviousVersion = [&] { ++previous; };
        view.apply(c);
        // Shown because the checks below use isVisible(), which is false for every child of a
        // hidden window.
        view.show();
        QToolButton* showHistory = button(view, "updatedPane", "chevron.left");
        QCOMPARE(showHistory->text(), QStringLiteral("Show History"));
        QCOMPARE(showHistory->toolButtonStyle(), Qt::ToolButtonTextOnly);
        QCOMPARE(showHistory->toolTip(), QStringLiteral("Show update history"));
        for (const char* hidden : { "chevron.right", "square.and.pencil", "doc.on.doc", "arrow.clockwise" })
            QVERIFY(!button(view, "updatedPane", hidden)->isVisible());
        auto* label = view.findChild<QWidget*>("updatedPane")->findChildren<QLabel*>().at(1);
        QVERIFY(!label->isVisible());
        // The exact class name is compared, since a qobject_cast would also accept a text view or
        // preview. A bare QWidget means that the old result is not displayed.
        QCOMPARE(currentContent(view, "updatedPane")->metaObject()->className(), "QWidget");
        QTest::mouseClick(showHistory, Qt::LeftButton);
        QCOMPARE(previous, 1);

        c.canGoToPreviousVersion = false;
        view.apply(c);
        QVERIFY(!showHistory->isEnabled());
        // Ending the deferral brings back the version label and the button's usual tooltip on the
        // same widgets, so the pointers found earlier remain usable.
        c.isUpdatedHistoryDeferred = false;
        view.apply(c);
        QVERIFY(label->isVisible());
        QCOMPARE(showHistory->toolTip(), QStringLiteral("Previous version"));
    }

    void copiesSetTheFlagThenWriteOnce_data()
    {
        QTest::addColumn<bool>("original");
        QTest::addColumn<QString>("copied");

        QTest::newRow("original") << true << "the original";
        QTest::newRow("updated") << false << "the result";
    }

    void copiesSetTheFlagThenWriteOnce()
    {
        QFETCH(bool, original);
        QFETCH(QString, copied);
        int copies = 0;
        DiffView view;
        DiffView::Configuration c = configuration("the original", "the result");
        c.onCopied = [&] {
            ++copies;
            // Runs inside the click: the write must already have happened when onCopied is called.
            QCOMPARE(m_pasteboard->changeCount(), 1);
        };
        view.apply(c);
        QTest::mouseClick(button(view, original ? "originalPane" : "updatedPane", "doc.on.doc"), Qt::LeftButton);
        QCOMPARE(m_pasteboard->changeCount(), 1);
        // A single true shows both that the preserve flag was set before the write and that there
        // was just one write.
        QCOMPARE(m_pasteboard->flagsAtWrite, QList<bool> { true });
        QCOMPARE(m_pasteboard->string(PasteboardType::string), copied);
        QCOMPARE(copies, 1);
    }

    // Pressing a header button and dragging must not run its action on release, but a later plain
    // click must work as usual.
    void aDragFromAHeaderButtonRunsNoAction()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        // Platform owns the scheduler after the move below, so this pointer must not be used once
        // the scheduler is replaced at the end.
        ManualScheduler* turns = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        Platform::setWindowSystem(std::make_unique<InMemoryWindowSystem>());
        int regenerations = 0;
        DiffView view;
        DiffView::Configuration c = configuration("a", "b");
        c.isRegenerateEnabled = true;
        c.onRegenerate = [&] { ++regenerations; };
        view.apply(c);
        view.show();
        QToolButton* regenerate = button(view, "updatedPane", "arrow.clockwise");
        const QPointF start = regenerate->mapToGlobal(QPointF(regenerate->rect().center()));
        // Press at the centre, two moves to 4 and then 8 pixels to the right, and a release there.
        // The last value is the set of buttons still held after the event, so it is empty for the
        // release.
        for (const auto& [type, offset, buttons] : { std::tuple { QEvent::MouseButtonPress, 0, Qt::LeftButton },
                                                     std::tuple { QEvent::MouseMove, 4, Qt::LeftButton },
                                                     std::tuple { QEvent::MouseMove, 8, Qt::LeftButton },
                                                     std::tuple { QEvent::MouseButtonRelease, 8, Qt::NoButton } }) {
            const QPointF global = start + QPointF(offset, 0);
            // The local position is worked out from the global one for each event, so both stay in
            // step even if the button has moved in the meantime. A move event names no button of
            // its own, which is why NoButton is passed for it.
            QMouseEvent event(type, regenerate->mapFromGlobal(global), global,
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(regenerate, &event);
        }
        QCOMPARE(regenerations, 0);
        // Work queued on the manual scheduler waits until it is run here; afterwards the view must
        // no longer count as being dragged.
        turns->runPending();
        QVERIFY(!view.isWindowDragging());
        QTest::mouseClick(regenerate, Qt::LeftButton);
        QCOMPARE(regenerations, 1);
        Platform::setWindowSystem(nullptr);
        Platform::setMainScheduler(nullptr);
    }

    void richOriginalIsMarkedAtDocumentPositions()
    {
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        AttributedString rich(QStringLiteral("one\ntwo"), bold);
        DiffView view;
        // The removed "w" is at document position 5: "one" takes 0 to 2, the line break 3, "t" 4
        // and the last "o" 6.
        DiffView::Configuration c = configuration("one\ntwo", "one\nto");
        c.originalDisplayRichText = ClipboardRichText::create(rich.rtfData(), std::nullopt, std::nullopt);
        // Marked plain segments until the rendering, made off the GUI thread, is ready.
        HeldUtilityPool held;
        view.apply(c);
        QVERIFY(formatAt(view.originalText()->document(), 5).fontStrikeOut());
        QVERIFY(formatAt(view.originalText()->document(), 5).fontWeight() != int(QFont::Bold));
        held.release();
        // The pane's document is fetched anew on each try, because a pointer taken before the
        // rendering arrived could belong to a document that has since been replaced.
        QTRY_COMPARE(formatAt(view.originalText()->document(), 5).fontWeight(), int(QFont::Bold));
        QTextDocument* document = view.originalText()->document();
        QCOMPARE(document->toPlainText(), QStringLiteral("one\ntwo"));
        QCOMPARE(formatAt(document, 5).fontWeight(), int(QFont::Bold));
        // The strike-out has to be carried over to the bold rendering, on the same single
        // character and not on its neighbours at 4 and 6.
        QVERIFY(formatAt(document, 5).fontStrikeOut());
        QVERIFY(!formatAt(document, 4).fontStrikeOut());
        QVERIFY(!formatAt(document, 6).fontStrikeOut());

        // Rich text that reads "other" doesn't match the plain original "one\ntwo". The pane then
        // keeps the plain text, without bold and without a strike-out at 5.
        c.originalDisplayRichText = ClipboardRichText::create(AttributedString(QStringLiteral("other"), bold).rtfData(), std::nullopt, std::nullopt);
        view.apply(c);
        QTRY_VERIFY(!formatAt(view.originalText()->document(), 5).fontStrikeOut());
        QCOMPARE(view.originalText()->document()->toPlainText(), QStringLiteral("one\ntwo"));
        QVERIFY(formatAt(view.originalText()->document(), 5).fontWeight() != int(QFont::Bold));
    }
};

// Supplies main() and creates the application object that the widgets need. The moc include after
// it is required because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(DiffViewTest)
#include "tst_DiffView.moc"
