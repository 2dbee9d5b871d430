/*
 * Drives the text view as an owner would: a test fills a configuration, builds the view from it,
 * then changes a field and calls apply(). Plain text shows at once, while rich text is rendered on
 * the utility pool and arrives later, so tests hold that pool, wait in settle() or poll. User
 * edits come back through textEdited and selectionEdited. The defaults, the scheduler and the rich
 * text setting are shared by the process, so init() sets them before each test.
 */
#include "Model/AppSettingsStore.h"
#include "Text/AttributedString.h"
#include "HeldUtilityPool.h"
#include "InMemoryUserDefaults.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Views/Components/LargeTextPreview.h"
#include "Views/Components/TextKitTextView.h"
#include "Views/Components/TextWrapMode.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThreadPool>

// Lets a Range travel in test columns and in the QVariants of a signal spy. The macro specialises
// a Qt template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(TextKitTextView::Range)

using Range = TextKitTextView::Range;

namespace {

ClipboardRichText boldRichText(const QString& text)
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The text is encoded as RTF, so the view has to decode it before it can show it. The bold
    // weight is what tests later look for in the document.
    return *ClipboardRichText::create(AttributedString(text, bold).rtfData(), std::nullopt, std::nullopt);
}

TextKitTextView::Configuration editorConfiguration(const QString& text)
{
    TextKitTextView::Configuration configuration;
    configuration.text = text;
    // A range that is set binds the selection, here as a caret at the start. Tests that leave the
    // selection to the view reset it to nullopt.
    configuration.selectedRange = Range {};
    configuration.isEditable = true;
    configuration.allowsUndo = true;
    return configuration;
}

// The rich renderings under way have arrived.
void settle()
{
    // The order matters: first the workers finish, then the events that bring their results to
    // this thread are handled. The other way round, a result could still be waiting in the queue
    // on return.
    Platform::utilityPool().waitForDone();
    QCoreApplication::processEvents();
}

// An owner that keeps the bound state and pushes a fresh configuration on every write-back.
struct Owner {
    explicit Owner(const TextKitTextView::Configuration& initial)
        : configuration(initial)
        , view(initial)
    {
        QObject::connect(&view, &TextKitTextView::textEdited, &view, [this](const QString& text) {
            configuration.text = text;
            // This runs inside the view's own signal, while the key press is still being handled,
            // so apply() must cope with being called from within an edit.
            view.apply(configuration);
        });
        QObject::connect(&view, &TextKitTextView::selectionEdited, &view, [this](Range range) {
            configuration.selectedRange = range;
            view.apply(configuration);
        });
    }
    TextKitTextView::Configuration configuration;
    // Declared after the configuration and so destroyed before it: the lambdas connected to the
    // view write to that configuration.
    TextKitTextView view;
};

} // namespace

class TextKitTextViewTest : public QObject {
    Q_OBJECT

private:
    ManualScheduler* m_scheduler = nullptr;

private Q_SLOTS:
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto scheduler = std::make_unique<ManualScheduler>();
        // Platform owns the scheduler after the move below, and this pointer is only borrowed to
        // run its queue by hand.
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        // Some tests turn the setting off in the shared store, so each one starts by turning it on
        // again.
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
    }

    void characterLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("limit");
        QTest::addColumn<QString>("shown");

        // Zero is a real limit that shows nothing, while a negative limit, like a missing one,
        // shows the whole text.
        QTest::newRow("limit 0") << "abc" << std::optional<qint64>(0) << "";
        QTest::newRow("negative limit") << "abc" << std::optional<qint64>(-1) << "abc";
        QTest::newRow("no limit") << "abc" << std::optional<qint64>() << "abc";
        QTest::newRow("limit equal to the length") << "abc" << std::optional<qint64>(3) << "abc";
        QTest::newRow("limit above the length") << "abc" << std::optional<qint64>(9) << "abc";
        // The limit counts what a reader sees as characters, not UTF-16 units. The thumb with its
        // skin tone takes 4 units and the joined family 8, so a limit of 2 keeps 12 units and
        // drops only the x.
        QTest::newRow("emoji count as one character") << "👍🏽👨‍👩‍👧x" << std::optional<qint64>(2) << "👍🏽👨‍👩‍👧";
    }

    void characterLimit()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, limit);
        QFETCH(QString, shown);
        TextKitTextView::Configuration configuration;
        configuration.text = text;
        configuration.characterLimit = limit;
        TextKitTextView view(configuration);
        QCOMPARE(view.currentText(), shown);
        QCOMPARE(view.document()->toPlainText(), shown);
    }

    void boundSelectionIsCutToTheText_data()
    {
        QTest::addColumn<Range>("bound");
        QTest::addColumn<Range>("selected");

        QTest::newRow("inside") << Range { 2, 3 } << Range { 2, 3 };
        // The text has 8 units, so from location 5 at most 8 - 5 = 3 can be selected and the
        // length of 10 is cut to 3.
        QTest::newRow("length beyond the end") << Range { 5, 10 } << Range { 5, 3 };
        // A location past the end is pulled back to 8, which is a caret after the last character.
        QTest::newRow("location beyond the end") << Range { 20, 0 } << Range { 8, 0 };
    }

    void boundSelectionIsCutToTheText()
    {
        QFETCH(Range, bound);
        QFETCH(Range, selected);
        TextKitTextView::Configuration configuration = editorConfiguration("abcdefgh");
        configuration.selectedRange = bound;
        TextKitTextView view(configuration);
        QCOMPARE(view.selection(), selected);
    }

    void selectionsAreUtf16OffsetsIntoTheBoundText()
    {
        // An emoji of 4 units, then a CRLF that the document holds as one separator.
        TextKitTextView::Configuration configuration = editorConfiguration("👍🏽a\r\nb");
        // In the bound text the emoji takes units 0 to 3, the a is 4, the CRLF is 5 and 6, and the
        // b is 7.
        configuration.selectedRange = Range { 7, 1 };
        TextKitTextView view(configuration);
        QCOMPARE(view.selection(), (Range { 7, 1 }));
        // In the document the CRLF is a single position, so the b sits at 6 there. The view has to
        // convert between the two counts in both directions.
        QCOMPARE(view.document()->characterAt(static_cast<QPlainTextEdit*>(view.editor())->textCursor().selectionStart()), QChar(u'b'));
    }

    // The rich text is rendered off the GUI thread: the plain text shows until it is ready.
    void richTextShowsOnlyWhenReadOnlyAndMatching()
    {
        TextKitTextView::Configuration configuration;
        configuration.text = "Hello";
        configuration.richText = boldRichText("Hello");
        configuration.font = QFont("Monospace", 11);
        // The pool is held before the view exists, so the rendering cannot finish early and the
        // plain state can be checked without a race.
        HeldUtilityPool held;
        TextKitTextView view(configuration);
        QVERIFY(!view.isShowingRichText());
        QCOMPARE(view.currentText(), QStringLiteral("Hello"));
        held.release();
        QTRY_VERIFY(view.isShowingRichText());
        // The first fragment of the first block: its weight proves that the formatting arrived,
        // and not just the letters.
        QCOMPARE(view.document()->begin().begin().fragment().charFormat().fontWeight(), int(QFont::Bold));

        // Becoming editable drops the rich form within apply() itself, so nothing is waited for
        // here, and the plain editor takes the configured font.
        configuration.isEditable = true;
        view.apply(configuration);
        QVERIFY(!view.isShowingRichText());
        QCOMPARE(view.editor()->font(), configuration.font);

        configuration.isEditable = false;
        configuration.richText = boldRichText("Other");
        view.apply(configuration);
        // Waiting first gives a wrong rendering the time to arrive. Without it the check below
        // would pass merely by being early. The rich text says "Other" while the text says
        // "Hello", so it must not be shown.
        settle();
        QVERIFY(!view.isShowingRichText());
        QCOMPARE(view.currentText(), QStringLiteral("Hello"));
    }

    void richTextCutToTheLimitKeepsItsFormatting()
    {
        TextKitTextView::Configuration configuration;
        configuration.text = "Hello world";
        configuration.richText = boldRichText("Hello world");
        configuration.characterLimit = 5;
        TextKitTextView view(configuration);
        QTRY_VERIFY(view.isShowingRichText());
        QCOMPARE(view.document()->toPlainText(), QStringLiteral("Hello"));
        QCOMPARE(view.document()->begin().begin().fragment().charFormat().fontWeight(), int(QFont::Bold));

        // A limit of 0 leaves no text to format, so the view goes back to an empty plain form.
        configuration.characterLimit = 0;
        view.apply(configuration);
        settle();
        QVERIFY(!view.isShowingRichText());
        QCOMPARE(view.currentText(), QString());
    }

    void unchangedRichTextIsNotRenderedAgain()
    {
        TextKitTextView::Configuration configuration;
        // 200 lines are far more than a pane 100 pixels high can show, so there is something to
        // scroll.
        configuration.text = QString("line\n").repeated(200);
        configuration.richText = boldRichText(configuration.text);
        configuration.scrollToTopOnTextChange = true;
        configuration.font = QFont("Monospace", 11);
        TextKitTextView view(configuration);
        view.resize(200, 100);
        view.show();
        QTRY_VERIFY(view.isShowingRichText());
        // The address of the document tells whether the text was rendered again, since a new
        // rendering brings a new document.
        QTextDocument* first = view.document();
        // The editor is a QTextEdit while rich text shows and a QPlainTextEdit otherwise, so this
        // cast holds only after the wait above.
        auto* editor = static_cast<QTextEdit*>(view.editor());
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
        const int scrolled = editor->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        // An equal configuration must change nothing: even with scrollToTopOnTextChange set, the
        // reader keeps their place.
        view.apply(configuration);
        QCOMPARE(view.document(), first);
        QCOMPARE(editor->verticalScrollBar()->value(), scrolled);

        // The text is the same, but a new font size needs a new document, and that takes the pane
        // back to the top.
        configuration.font.setPointSize(13);
        view.apply(configuration);
        QVERIFY(view.document() != first);
        QCOMPARE(editor->verticalScrollBar()->value(), 0);
    }

    // A word too long for any line breaks anywhere (word-boundary wrapping of such a word takes
    // a large part of a second); a pane showing prose again wraps at words again.
    void overlongWordsWrapAnywhere_data()
    {
        QTest::addColumn<bool>("rich");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTextOption::WrapMode>("mode");
        // Sits exactly on the boundary: a word of this length still wraps at words, and one more x
        // tips it over.
        const QString longestWrapped(TextWrapMode::longestWrappedWord, QLatin1Char('x'));
        const QString overlong = longestWrapped + QLatin1Char('x');
        for (const bool rich : { false, true }) {
            const char* form = rich ? "rich" : "plain";
            QTest::addRow("%s prose", form) << rich << "a few words" << QTextOption::WrapAtWordBoundaryOrAnywhere;
            QTest::addRow("%s longest wrapped word", form)
                << rich << "a " + longestWrapped + " b" << QTextOption::WrapAtWordBoundaryOrAnywhere;
            QTest::addRow("%s overlong word", form) << rich << overlong << QTextOption::WrapAnywhere;
            // One overlong word is enough to switch the wrapping of the whole document, including
            // the short words around it.
            QTest::addRow("%s overlong word among words", form)
                << rich << "a\n" + overlong + " b" << QTextOption::WrapAnywhere;
        }
    }

    void overlongWordsWrapAnywhere()
    {
        QFETCH(bool, rich);
        QFETCH(QString, text);
        QFETCH(QTextOption::WrapMode, mode);
        TextKitTextView::Configuration configuration;
        TextKitTextView view(configuration);
        const auto show = [&](const QString& shown) {
            configuration.text = shown;
            // In the plain rows the rich text stays unset, so the same steps run through the plain
            // editor.
            if (rich)
                configuration.richText = boldRichText(shown);
            view.apply(configuration);
            settle();
            QCOMPARE(view.isShowingRichText(), rich);
            QCOMPARE(view.currentText(), shown);
        };
        show(text);
        QCOMPARE(view.document()->defaultTextOption().wrapMode(), mode);
        // The same view is used again, so a wrap mode left over from the overlong word would show
        // here.
        show("prose again");
        QCOMPARE(view.document()->defaultTextOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    void shorterPlainTextKeepsTheSelectionCutBack()
    {
        TextKitTextView::Configuration configuration = editorConfiguration("abcdefgh");
        // With no bound selection the view keeps its own, which the cursor below sets to units 3
        // to 7.
        configuration.selectedRange.reset();
        TextKitTextView view(configuration);
        QTextCursor cursor(view.document());
        cursor.setPosition(3);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        static_cast<QPlainTextEdit*>(view.editor())->setTextCursor(cursor);
        configuration.text = "abcde";
        view.apply(configuration);
        // The new text has 5 units, so the end moves from 7 to 5 while the start stays at 3, which
        // leaves a length of 2.
        QCOMPARE(view.selection(), (Range { 3, 2 }));
    }

    void focusRequestMovesTheCaretToTheEndOnce()
    {
        TextKitTextView::Configuration configuration = editorConfiguration("hello");
        configuration.moveCursorToEndOnFocusRequest = true;
        // The number a view is built with counts as already answered, so running the queue does
        // not move the caret. Only a later change of the number is a request.
        configuration.focusRequestID = 4;
        TextKitTextView view(configuration);
        QSignalSpy selections(&view, &TextKitTextView::selectionEdited);
        view.show();
        m_scheduler->runPending();
        QCOMPARE(view.selection(), (Range { 0, 0 }));

        configuration.focusRequestID = 5;
        view.apply(configuration);
        // The request waits for a later turn of the scheduler, so apply() itself leaves the caret
        // where it was.
        QCOMPARE(view.selection(), (Range { 0, 0 }));
        m_scheduler->runPending();
        QCOMPARE(view.selection(), (Range { 5, 0 }));
        // The move is reported like a selection of the user's, so that the owner's bound range
        // does not fall behind.
        QCOMPARE(selections.last().at(0).value<Range>(), (Range { 5, 0 }));

        // The number is still 5, so the request is not answered again and the caret stays at 1,
        // where the owner put it.
        configuration.selectedRange = Range { 1, 0 };
        view.apply(configuration);
        m_scheduler->runPending();
        QCOMPARE(view.selection(), (Range { 1, 0 }));
    }

    void escapeRouting_data()
    {
        QTest::addColumn<bool>("hasEscapeHandler");
        QTest::addColumn<bool>("keyDownConsumesEscape");
        QTest::addColumn<int>("escapeCalls");
        QTest::addColumn<int>("keyDownCalls");
        QTest::addColumn<bool>("reachesEditor");

        QTest::newRow("onEscape") << true << false << 1 << 1 << false;
        // With no handler for it, Escape is left to the editor, which does not use it, and so it
        // reaches the parent widget.
        QTest::newRow("no onEscape") << false << false << 0 << 1 << true;
        // The key handler is asked first in every row. Here it consumes the key, so the escape
        // handler is not called at all.
        QTest::newRow("onKeyDown wins") << true << true << 0 << 1 << false;
    }

    void escapeRouting()
    {
        QFETCH(bool, hasEscapeHandler);
        QFETCH(bool, keyDownConsumesEscape);
        QFETCH(int, escapeCalls);
        QFETCH(int, keyDownCalls);
        QFETCH(bool, reachesEditor);

        int escapes = 0;
        int keyDowns = 0;
        bool reached = false;
        TextKitTextView::Configuration configuration = editorConfiguration("text");
        if (hasEscapeHandler)
            configuration.onEscape = [&escapes] { ++escapes; };
        configuration.onKeyDown = [&](QKeyEvent* event) {
            ++keyDowns;
            return keyDownConsumesEscape && event->key() == Qt::Key_Escape;
        };
        // What the view does not consume reaches the editor and, ignored there, its parent.
        class Parent : public QWidget {
        public:
            // A local class cannot use the variables of the function around it, so the flag comes
            // in as a pointer, which must be set before the key is pressed.
            bool* reached;
            void keyPressEvent(QKeyEvent* event) override { *reached = event->key() == Qt::Key_Escape; }
        } parent;
        parent.reached = &reached;
        // The parent on the stack owns the view and deletes it when the test ends.
        auto* view = new TextKitTextView(configuration, &parent);
        QTest::keyClick(view->editor(), Qt::Key_Escape);
        QCOMPARE(escapes, escapeCalls);
        QCOMPARE(keyDowns, keyDownCalls);
        QCOMPARE(reached, reachesEditor);
    }

    void nothingIsWrittenBackWhileReadOnlyOrApplying()
    {
        TextKitTextView::Configuration configuration;
        configuration.text = "read only";
        configuration.selectedRange = Range {};
        TextKitTextView view(configuration);
        QSignalSpy texts(&view, &TextKitTextView::textEdited);
        QSignalSpy selections(&view, &TextKitTextView::selectionEdited);
        configuration.text = "replaced by the owner";
        // New text from the owner must not come back as an edit, or the two would answer each
        // other.
        view.apply(configuration);
        QTest::keyClick(view.editor(), Qt::Key_X);
        QCOMPARE(texts.count(), 0);
        QCOMPARE(view.currentText(), QStringLiteral("replaced by the owner"));

        // A read-only view still reports the user's selection.
        QTest::keyClick(view.editor(), Qt::Key_Right, Qt::ShiftModifier);
        // The spy was there before apply(), so a count of exactly 1 also shows that replacing the
        // text reported no selection.
        QCOMPARE(selections.count(), 1);
    }

    void lineBreaksAndSpacesKeepTheirForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("afterTypingXAtTheStart");

        // The document holds each CRLF as one break, so the view has to remember its form to give
        // the text back unchanged.
        QTest::newRow("CRLF") << "a\r\nb\r\n" << "Xa\r\nb\r\n";
        QTest::newRow("CR alone") << "a\rb" << "Xa\rb";
        // QTextDocument::toPlainText() turns a no-break space into a plain space and U+2028 into a
        // line feed, so that call alone could not return the bound text.
        QTest::newRow("no-break space, line separator") << "a\u00a0b\u2028c" << "Xa\u00a0b\u2028c";
        QTest::newRow("paragraph separator") << "a\u2029b" << "Xa\u2029b";
        // Each break keeps its own form: choosing one form for the whole text would fail this row.
        QTest::newRow("mixed") << "1\r\n2\n3\r4\u20295" << "X1\r\n2\n3\r4\u20295";
    }

    void lineBreaksAndSpacesKeepTheirForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, afterTypingXAtTheStart);
        TextKitTextView::Configuration configuration = editorConfiguration(text);
        TextKitTextView view(configuration);
        QSignalSpy texts(&view, &TextKitTextView::textEdited);
        QCOMPARE(view.currentText(), text);
        // Applying the same text again must not count as an edit, whatever line breaks it holds.
        view.apply(configuration);
        QCOMPARE(texts.count(), 0);

        QTest::keyClicks(view.editor(), "X");
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.last().at(0).toString(), afterTypingXAtTheStart);

        QTest::keyClick(view.editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view.editor(), Qt::Key_Return);
        // A break the user types is a plain line feed, even in a text that otherwise uses CRLF.
        QCOMPARE(texts.last().at(0).toString(), afterTypingXAtTheStart + "\n");
        // The caret is counted in units of the bound text. In the CRLF row the text after typing X
        // has 7 units, so the caret ends at 8.
        QCOMPARE(view.selection(), (Range { afterTypingXAtTheStart.size() + 1, 0 }));
    }

    void typingAgainstAnOwnerThatPushesEveryChange()
    {
        Owner owner(editorConfiguration(""));
        // After the a the owner pushes back the text "a" and its selection. If that push sent the
        // caret back to 0, the b would land in front and give "ba".
        QTest::keyClicks(owner.view.editor(), "ab");
        QCOMPARE(owner.configuration.text, QStringLiteral("ab"));
        QCOMPARE(owner.view.currentText(), QStringLiteral("ab"));
        QCOMPARE(owner.view.selection(), (Range { 2, 0 }));
        QCOMPARE(owner.configuration.selectedRange, (Range { 2, 0 }));
    }

    void previewConfigurationFollowsTheSetting()
    {
        LargeTextPreview::Content content;
        content.text = "Hello";
        content.richText = boldRichText("Hello");
        content.characterLimit = 100000;
        LargeTextPreview preview(content);
        QTRY_VERIFY(preview.isShowingRichText());
        QCOMPARE(preview.configuration().isEditable, false);
        QCOMPARE(preview.configuration().textContainerInset, QSizeF(4, 4));

        // The content is the same as before, so the setting alone makes the next show() drop the
        // rich form, and it does so at once.
        AppSettingsStore::shared().setRichTextSupportEnabled(false);
        preview.show(content);
        QVERIFY(!preview.isShowingRichText());
        QCOMPARE(preview.currentText(), QStringLiteral("Hello"));
    }

    void switchingRichTextRedrawsThePreview()
    {
        AppSettingsStore::shared().setRichTextSupportEnabled(false);
        LargeTextPreview::Content content;
        content.text = "Hello";
        content.richText = boldRichText("Hello");
        LargeTextPreview preview(content);
        QVERIFY(!preview.isShowingRichText());

        // No show() follows, so the preview has to notice the change of setting by itself. Turning
        // it on needs a rendering and is polled for, while turning it off below takes effect at
        // once.
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        QTRY_VERIFY(preview.isShowingRichText());
        QCOMPARE(preview.currentText(), QStringLiteral("Hello"));
        AppSettingsStore::shared().setRichTextSupportEnabled(false);
        QVERIFY(!preview.isShowingRichText());
    }

    void replacingThePreviewTextScrollsToTheTop()
    {
        LargeTextPreview::Content content;
        content.text = QString("line\n").repeated(300);
        LargeTextPreview preview(content);
        preview.resize(200, 100);
        // The preview's own show(content) hides the widget's show(), so the base class has to be
        // named.
        preview.QWidget::show();
        // There is no rich text in this content, so the editor is the plain one and the cast fits.
        auto* editor = static_cast<QPlainTextEdit*>(preview.editor());
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
        QVERIFY(editor->verticalScrollBar()->value() > 0);
        // The new text has as many lines as the old, so the old scroll position would still be
        // valid. Reaching 0 shows that the preview scrolled, and not that the bar was cut to a
        // shorter range.
        content.text = QString("other\n").repeated(300);
        preview.show(content);
        QCOMPARE(editor->verticalScrollBar()->value(), 0);
    }
};

QTEST_MAIN(TextKitTextViewTest)
#include "tst_TextKitTextView.moc"
