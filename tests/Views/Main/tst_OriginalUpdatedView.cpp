/*
 * Drives an OriginalUpdatedView through apply() and checks what it shows, copies and opens. Before
 * each test init() puts an in-memory pasteboard, workspace and settings behind Platform, so clicks
 * and direct calls leave traces the tests can read: pasteboard writes, opened URLs and the
 * onCopied count. Rich text is rendered on the utility pool, so those tests wait for results or
 * hold the pool back, and cleanup() drains it before the shared ClipboardManager goes away.
 */
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Text/AttributedString.h"
#include "HeldUtilityPool.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "Platform/ImageCodec.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "TemporaryXdg.h"
#include "Views/Components/DiffPaneTextEdit.h"
#include "Views/Main/ClipboardMediumImageView.h"
#include "Views/Main/OriginalUpdatedView.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QToolButton>

namespace {

// Records the preserve flag as it stood when each write arrived.
class RecordingPasteboard : public InMemoryPasteboard {
public:
    bool writeItems(const QList<PasteboardItem>& items) override
    {
        // The flag is read before the write is passed on. A check after the copy could not tell
        // whether the flag was set in time or only afterwards.
        flagsAtWrite.append(ClipboardManager::shared().shouldPreserveExistingSourceOnNextChange());
        return InMemoryPasteboard::writeItems(items);
    }
    QList<bool> flagsAtWrite;
};

QImage picture(const QColor& color)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// How much of a picture can be read: a File image is made from pixels and has a disk URL, a Medium
// one has a missing file but a rendition in memory, and Nothing has neither.
enum class Source { File, Medium, Nothing };

std::shared_ptr<ClipboardImage> image(Source source)
{
    if (source == Source::File)
        return ClipboardImage::create(picture(Qt::red));
    // The recognized text has blanks around it on purpose, so a copy that trimmed it would be
    // noticed.
    auto image = ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/missing.png"), "00", "  Total: 12 \n", {}, std::nullopt);
    if (source == Source::Medium)
        image->state().setMediumPNGData(ImageCodec::pngData(picture(Qt::blue)));
    return image;
}

// Goes through RTF, so the result holds formatted data as a clipboard would deliver it and no
// HTML.
std::optional<ClipboardRichText> bold(const QString& text)
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    return ClipboardRichText::create(AttributedString(text, format).rtfData(), std::nullopt, std::nullopt);
}

} // namespace

class OriginalUpdatedViewTest : public QObject {
    Q_OBJECT

private:
    TemporaryXdg m_xdg;
    // Both pointers only observe. Platform owns the objects, and init() replaces them for each
    // test, so a pointer must not be kept across tests.
    RecordingPasteboard* m_pasteboard = nullptr;
    InMemoryWorkspace* m_workspace = nullptr;
    // Counts the onCopied calls, which tells copies that report back from those that do not.
    int m_copied = 0;

    // A baseline with everything clearable. The original text is a fixed word and is not derived
    // from the items, so a test that relies on the two agreeing must set it itself.
    OriginalUpdatedView::Configuration configuration(const std::vector<ClipboardItem>& items)
    {
        OriginalUpdatedView::Configuration c;
        c.multiSelectionItems = items;
        c.originalText = "original";
        c.updatedText = "result";
        c.canClearOriginal = true;
        c.canClearUpdated = true;
        c.onCopied = [this] { ++m_copied; };
        return c;
    }

private Q_SLOTS:
    // Counts are grouped as the locale groups them: one locale whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Qt Test calls this before every test function and every data row. The raw pointers are taken
    // before the move, since the unique_ptr is empty afterwards. The manager is created last, when
    // the in-memory services are already in place.
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto pasteboard = std::make_unique<RecordingPasteboard>();
        m_pasteboard = pasteboard.get();
        Platform::setPasteboard(std::move(pasteboard));
        auto workspace = std::make_unique<InMemoryWorkspace>();
        m_workspace = workspace.get();
        Platform::setWorkspace(std::move(workspace));
        ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
        m_copied = 0;
    }

    void cleanup()
    {
        // Finished pool work can post events to this thread, and handling those can start more
        // pool work, so waiting and processing alternate for several rounds. The manager is
        // dropped only afterwards, so that callbacks run in these rounds still find it.
        for (int round = 0; round < 3; ++round) {
            Platform::utilityPool().waitForDone();
            QCoreApplication::processEvents();
        }
        ClipboardManager::setShared(nullptr);
    }

    // One view is reused throughout, so the test covers switching in both directions. An image
    // next to a text is enough for the image layout, and an empty selection returns to the text
    // layout.
    void layoutFollowsTheSelection()
    {
        OriginalUpdatedView view;
        view.apply(configuration({ ClipboardItem("a text") }));
        QVERIFY(!view.showsImageLayout());
        view.apply(configuration({ ClipboardItem("a text"), ClipboardItem(image(Source::Medium)) }));
        QVERIFY(view.showsImageLayout());
        view.apply(configuration({}));
        QVERIFY(!view.showsImageLayout());
    }

    void textLayoutConfiguresTheDifferenceView()
    {
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        OriginalUpdatedView::Configuration c = configuration({ ClipboardItem("item", bold("item")) });
        // The grabbed text has no formatting of its own; one rich item is enough for the joined
        // input to get rich text. The parts are joined with a blank line, as in the plain original
        // text.
        c.grabbedText = "grabbed";
        c.originalText = "grabbed\n\nitem";
        c.canRegenerate = true;
        c.updatedTextVersionLabel = "1 of 2";
        c.isDeferredUpdatedHistoryDisplay = true;
        OriginalUpdatedView view;
        view.apply(c);
        // The rich text is made on the pool and arrives later. The configuration is copied after
        // this wait, since an earlier copy would lack it.
        QTRY_VERIFY(view.diffView()->configuration().originalDisplayRichText);
        const DiffView::Configuration diff = view.diffView()->configuration();
        QCOMPARE(diff.originalDisplayCharacterLimit, qint64(100000));
        QCOMPARE(diff.originalCopyText, std::optional<QString>("grabbed\n\nitem"));
        QVERIFY(diff.isClearOriginalEnabled && diff.isClearUpdatedEnabled && diff.isRegenerateEnabled);
        QCOMPARE(diff.updatedVersionLabel, QStringLiteral("1 of 2"));
        QVERIFY(diff.isUpdatedHistoryDeferred);
        QCOMPARE(diff.originalDisplayRichText, diff.originalCopyRichText);
        QCOMPARE(diff.originalDisplayRichText->attributedString(QString())->string(), QStringLiteral("grabbed\n\nitem"));

        c.multiSelectionItems = { ClipboardItem("item") };
        view.apply(c);
        // The item now has the same text without formatting. The old rendering must be gone as
        // soon as apply() returns, hence a plain QVERIFY with no waiting.
        QVERIFY(!view.diffView()->configuration().originalDisplayRichText);
    }

    // Another program's HTML may hold Qt's parser for seconds: the input's rich text is joined and
    // rendered on the utility pool while the pane shows the plain text, and once for one input.
    // HTML past the parser's bounds gives its plain text.
    void richInputRendersOffTheGuiThread_data()
    {
        // The second column says whether the first letter ends up bold. The two large inputs are
        // built to exceed the parser's bounds and are expected to show plain weight.
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("bold");

        QTest::newRow("bold") << QByteArray("<p><b>x</b></p>") << true;
        QByteArray items("<ol>");
        for (int i = 0; i < 20000; ++i)
            items += "<li>x";
        QTest::newRow("20,000 list items") << items + "</ol>" << false;
        QTest::newRow("20,000 style sheets") << QByteArray("<style></style>x").repeated(20000) << false;
    }

    void richInputRendersOffTheGuiThread()
    {
        QFETCH(QByteArray, html);
        QFETCH(bool, bold);
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        const QString text = QStringLiteral("x");
        // The item carries HTML alone, so the rendering cannot come from another format.
        OriginalUpdatedView::Configuration c
            = configuration({ ClipboardItem(text, ClipboardRichText::create(std::nullopt, std::nullopt, html)) });
        c.originalText = text;
        c.updatedText = QStringLiteral("xy");
        OriginalUpdatedView view;
        // Reads the first fragment of the first block, so it needs a document with text in it; the
        // input here is the single letter "x".
        const auto shownWeight = [&view] {
            return view.diffView()->originalText()->document()->begin().begin().fragment().charFormat().fontWeight();
        };
        // With the pool held, the rendering cannot finish during apply(), which makes the plain
        // text state below certain instead of a matter of timing.
        HeldUtilityPool held;
        view.apply(c);
        QVERIFY(!view.diffView()->configuration().originalDisplayRichText);
        QCOMPARE(view.diffView()->originalText()->document()->toPlainText(), text);
        held.release();
        QTRY_VERIFY(view.diffView()->configuration().originalDisplayRichText);
        QTRY_COMPARE(shownWeight() == int(QFont::Bold), bold);
        // For the rows that expect no bold, the comparison above is already true while the plain
        // text is showing. Draining the pool and handling its events before comparing again
        // catches a bold rendering that arrives late.
        Platform::utilityPool().waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(shownWeight() == int(QFont::Bold), bold);

        // A change elsewhere applies the same input again: its rendering is there at once.
        HeldUtilityPool heldAgain;
        // The input is unchanged and the pool is held again, so rich text present right after
        // apply() can only be the earlier result being reused.
        c.canRegenerate = true;
        view.apply(c);
        QVERIFY(view.diffView()->configuration().originalDisplayRichText);
        QCOMPARE(shownWeight() == int(QFont::Bold), bold);
    }

    // The enum travels as an int because it is not declared as a meta type; the test casts it
    // back. The medium rendition serves when the file cannot be read.
    void originalImageCopy_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("written");

        QTest::newRow("readable file") << int(Source::File) << true;
        QTest::newRow("medium rendition only") << int(Source::Medium) << true;
        QTest::newRow("neither: the clipboard keeps its contents") << int(Source::Nothing) << false;
    }

    void originalImageCopy()
    {
        QFETCH(int, source);
        QFETCH(bool, written);
        // This write brings the change count to 1, so a successful copy makes it 2 and a failed
        // one leaves it at 1. Its recorded flag is cleared to leave only the flags of the copy
        // under test.
        PasteboardItem earlier;
        earlier.setString(PasteboardType::string, "earlier copy");
        m_pasteboard->writeItems({ earlier });
        m_pasteboard->flagsAtWrite.clear();

        OriginalUpdatedView view;
        view.apply(configuration({ ClipboardItem(image(Source(source))) }));
        // The button is looked up inside the original card, so a button of the same name elsewhere
        // in the view cannot be picked.
        auto* copy = view.findChild<QWidget*>("originalCard")->findChild<QToolButton*>("doc.on.doc");
        // The button is enabled even when no picture data can be read; that shows only on the
        // click, which then leaves the pasteboard, the flag and the onCopied count untouched.
        QVERIFY(copy->isEnabled());
        QCOMPARE(copy->toolTip(), QStringLiteral("Copy"));
        QTest::mouseClick(copy, Qt::LeftButton);

        QCOMPARE(m_pasteboard->changeCount(), written ? 2 : 1);
        QCOMPARE(m_pasteboard->flagsAtWrite, written ? QList<bool> { true } : QList<bool> {});
        // The flag is still set after a successful write, waiting for the change to be noticed.
        // Without a write it must stay unset, or it would apply to some later, unrelated change.
        QCOMPARE(ClipboardManager::shared().shouldPreserveExistingSourceOnNextChange(), written);
        QCOMPARE(m_copied, written ? 1 : 0);
        QCOMPARE(m_pasteboard->image().has_value(), written);
        if (!written)
            QCOMPARE(m_pasteboard->string(PasteboardType::string), QStringLiteral("earlier copy"));
    }

    // The text half of the mix comes from grabbedText, not from a second item, so looking at the
    // items alone would miss it.
    void mixedSelectionCannotBeCopied()
    {
        OriginalUpdatedView view;
        OriginalUpdatedView::Configuration c = configuration({ ClipboardItem(image(Source::Medium)) });
        c.grabbedText = "grabbed";
        view.apply(c);
        auto* copy = view.findChild<QWidget*>("originalCard")->findChild<QToolButton*>("doc.on.doc");
        QVERIFY(!copy->isEnabled());
        QCOMPARE(copy->toolTip(), QStringLiteral("Cannot copy mixed image and text selection"));
    }

    void menuCopiesAndOpening()
    {
        OriginalUpdatedView view;
        const auto medium = image(Source::Medium);
        view.apply(configuration({ ClipboardItem(medium) }));

        QVERIFY(view.copyImage(*medium));
        view.copyRecognizedText(*medium);
        QCOMPARE(m_pasteboard->string(PasteboardType::string), QStringLiteral("  Total: 12 \n"));
        // One flag per write, the image and then the text. The outer parentheses keep the macro
        // from splitting its arguments at the comma in the braces.
        QCOMPARE(m_pasteboard->flagsAtWrite, (QList<bool> { true, true }));
        // Unlike the card's copy button, these direct calls do not run onCopied.
        QCOMPARE(m_copied, 0);

        // Copying worked from the rendition, but opening needs a real file, so nothing reaches the
        // workspace for this picture.
        view.openImage(*medium);
        QVERIFY(m_workspace->openedURLs.isEmpty());
        const auto stored = image(Source::File);
        view.openImage(*stored);
        QCOMPARE(m_workspace->openedURLs, QList<QUrl> { *stored->diskURL() });
    }

    // A picture opens by a click, or from the keyboard: Tab reaches it and Space or Return opens it.
    void pictureOpens_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("opened");
        // Key 0 stands for a mouse click in this table. The keypad row sends its modifier along,
        // as a real keypad does, so a handler that accepts only unmodified keys would fail there,
        // while Ctrl must still block opening.
        QTest::newRow("click") << 0 << Qt::KeyboardModifiers() << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1;
        QTest::newRow("Ctrl+Return: not this picture's key") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0;
    }

    void pictureOpens()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, opened);
        OriginalUpdatedView view;
        view.apply(configuration({ ClipboardItem(image(Source::File)) }));
        view.resize(600, 400);
        view.show();
        view.activateWindow();
        // Keyboard focus exists only in an active window, so the Tab steps below cannot start
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* picture = view.findChild<ClipboardMediumImageView*>();
        QVERIFY(picture);
        QCOMPARE(picture->accessibleName(), QStringLiteral("Open image"));
        if (key == 0) {
            QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
        } else {
            // Tab goes to whichever widget has focus, or to the view while none has. Ten steps
            // bound the loop, so an unreachable picture fails the comparison below instead of
            // hanging the test.
            for (int step = 0; step < 10 && QApplication::focusWidget() != picture; ++step)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(picture));
            QTest::keyClick(picture, Qt::Key(key), modifiers);
        }
        QCOMPARE(m_workspace->openedURLs.size(), opened);
    }

    void updatedCopyWritesPlainText()
    {
        OriginalUpdatedView view;
        view.apply(configuration({ ClipboardItem(image(Source::Medium)) }));
        view.copyUpdatedText();
        QCOMPARE(m_pasteboard->string(PasteboardType::string), QStringLiteral("result"));
        // Exactly one type means that no rich format was written beside the plain string.
        QCOMPARE(m_pasteboard->types().size(), 1);
        QCOMPARE(m_pasteboard->flagsAtWrite, QList<bool> { true });
        QCOMPARE(m_copied, 1);
    }

    // The image beside the text selects the image layout. The configured original text is just a
    // short word, so the notice has to come from the item's own text. At 100,000 characters no
    // label exists at all, and applying one more to the same view adds exactly one.
    void truncationNoticeCountsCharacters()
    {
        OriginalUpdatedView view;
        view.apply(configuration({ ClipboardItem(QString(100000, u'a')), ClipboardItem(image(Source::Medium)) }));
        QCOMPARE(view.findChildren<QLabel*>("truncationNotice").size(), 0);
        view.apply(configuration({ ClipboardItem(QString(100001, u'a')), ClipboardItem(image(Source::Medium)) }));
        const QList<QLabel*> notices = view.findChildren<QLabel*>("truncationNotice");
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first()->text(), QStringLiteral("Truncated to first 100,000 chars for display"));
    }
};

// QTEST_MAIN supplies main() with the application object that the widgets need; moc's output
// follows because the class is declared in this .cpp file.
QTEST_MAIN(OriginalUpdatedViewTest)
#include "tst_OriginalUpdatedView.moc"
