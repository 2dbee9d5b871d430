/*
 * Tests the prompt bar's primary control and its paste menu against the view model's state. Each
 * case builds a fresh bar over the workflow fixture, sets prompt, settings or request state on the
 * model, and then reads which control the bar shows or what a press does. The primary() function
 * is checked on its own as well as through the bar, with the same table. Submissions are
 * recognised by the privacy disclosure flag, which the fixture's provider setting brings about.
 */
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Views/Components/CapsuleButtonLabel.h"
#include "Views/Components/PasteSplitButton.h"
#include "Views/Components/ProcessingStopButtonLabel.h"
#include "Workflow/ContentViewSettings.h"
#include "Views/Main/PromptBar.h"
#include "Views/Main/PromptBarPresentation.h"
#include "Workflow/ContentViewModel.h"

#include <QAction>
#include <QMenu>
#include <QAbstractButton>
#include <QTest>

using namespace PromptBarPresentation;

// Lets the enum be held in a QVariant, through which the data table stores a column's values and
// QFETCH reads them back.
Q_DECLARE_METATYPE(PromptBarPresentation::Control)

namespace {

struct BarFixture : WorkflowFixture {
    BarFixture()
        : model(makeViewModel())
        , bar(model, settings)
    {
        // A submission shows the privacy disclosure: easy to see, nothing sent.
        AppSettingsStore::shared().setAiProviderRaw("custom_key");
        // isVisible() is false for a child of a window that has not been shown, so the visibility
        // checks below depend on this.
        bar.show();
    }
    // The order of these members matters: the bar is constructed from the model and the settings,
    // so both come before it, and it is destroyed before them. The model is only referred to here;
    // makeViewModel() hands it out.
    ContentViewModel& model;
    ContentViewSettings settings;
    PromptBar bar;
};

} // namespace

class tst_PromptBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fix an order of precedence. A running request gives stop whatever the prompt holds;
    // otherwise any prompt that is not empty gives send, even two blanks; only an empty prompt
    // leads to pasting, and rich text support then chooses between the split button and the plain
    // one.
    void primaryState_data()
    {
        QTest::addColumn<bool>("processing");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("richText");
        QTest::addColumn<Control>("control");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("running, prompt typed") << true << "fix" << false << Control::stop << "" << "Stop generation";
        QTest::newRow("running, rich text on") << true << "" << true << Control::stop << "" << "Stop generation";
        QTest::newRow("prompt") << false << "fix" << true << Control::send << "Send" << "Send prompt";
        QTest::newRow("blanks are a prompt") << false << "  " << false << Control::send << "Send" << "Send prompt";
        QTest::newRow("empty, rich text on") << false << "" << true << Control::splitPaste << "Paste" << "Paste with formatting";
        QTest::newRow("empty") << false << "" << false << Control::paste << "Paste" << "Paste clipboard";
    }

    void primaryState()
    {
        QFETCH(bool, processing);
        QFETCH(QString, prompt);
        QFETCH(bool, richText);
        QFETCH(Control, control);
        QFETCH(QString, title);
        QFETCH(QString, toolTip);
        // The function is tried alone first, so a failure here points to the rule and a later one
        // to the bar.
        QCOMPARE(primary(processing, prompt, richText), (Primary { control, title, toolTip }));

        BarFixture f;
        AppSettingsStore::shared().setRichTextSupportEnabled(richText);
        f.model.setInputText(prompt);
        f.model.requests().setIsProcessing(processing);
        QCOMPARE(f.bar.primary().control, control);
        QWidget* shown = f.bar.primaryControl();
        QVERIFY(shown->isVisible());
        // Each of the three controls must be visible just when it is the one primaryControl()
        // returned, so a control left over from an earlier state fails the test.
        for (QWidget* other : { static_cast<QWidget*>(f.bar.stopButton()), static_cast<QWidget*>(f.bar.capsule()),
                                static_cast<QWidget*>(f.bar.splitButton()) })
            QCOMPARE(other->isVisible(), other == shown);
        if (shown == f.bar.capsule()) {
            QCOMPARE(f.bar.capsule()->text(), title);
            QCOMPARE(f.bar.capsule()->toolTip(), toolTip);
        } else if (shown == f.bar.stopButton()) {
            // The stop rows have no title, so the tool tip alone is compared.
            QCOMPARE(f.bar.stopButton()->toolTip(), toolTip);
        } else {
            QCOMPARE(f.bar.splitButton()->mainPart()->toolTip(), toolTip);
        }
    }

    // The press does what the view model's state asks at that moment, whatever was shown.
    void pressReadsTheStateAnew()
    {
        BarFixture f;
        f.model.requests().setIsProcessing(true);
        QCOMPARE(f.bar.primary().control, Control::stop);
        QTest::mouseClick(f.bar.stopButton(), Qt::LeftButton);
        QVERIFY(!f.model.requests().isProcessing());

        f.model.setInputText(QStringLiteral("shorter"));
        // With the signals of both objects blocked, the bar does not hear of the next two changes
        // and goes on showing Send, while the state already calls for a stop. The blockers last
        // until the test returns, so the press has to read the state for itself.
        const QSignalBlocker quiet(&f.model);
        const QSignalBlocker quietRequests(&f.model.requests());
        f.model.setInputText(QString());
        f.model.requests().setIsProcessing(true);
        // Still showing Send: the press stops the request instead.
        QCOMPARE(f.bar.primary().control, Control::send);
        QTest::mouseClick(f.bar.capsule(), Qt::LeftButton);
        // The first check shows that the press stopped the request, the second that it did not
        // submit anything as well.
        QVERIFY(!f.model.requests().isProcessing());
        QVERIFY(!f.model.requests().showPromptPrivacyDisclosure());
    }

    void sendSubmits()
    {
        BarFixture f;
        // Two blanks count as a prompt, so the capsule sends here instead of pasting.
        f.model.setInputText(QStringLiteral("  "));
        QTest::mouseClick(f.bar.capsule(), Qt::LeftButton);
        QVERIFY(f.model.requests().showPromptPrivacyDisclosure());
    }

    // Pasting as plain text needs three things at once: a source with text in it (a grab that is
    // not blank, or a selected text entry), no result yet, and a prompt that is empty or blank.
    // The prompt rule is looser than the one for sending: " \t" leaves this paste enabled,
    // although blanks can be sent as a prompt.
    void plainTextPasteNeedsSomethingTextual_data()
    {
        QTest::addColumn<QString>("grabbed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("selectText");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("grabbed text") << "hello" << "" << "" << false << true;
        QTest::newRow("a selected text entry") << "" << "" << "" << true << true;
        QTest::newRow("nothing to paste") << "" << "" << "" << false << false;
        QTest::newRow("blank grab") << " \n" << "" << "" << false << false;
        QTest::newRow("a result exists") << "hello" << "HELLO" << "" << false << false;
        QTest::newRow("a prompt is typed") << "hello" << "" << "x" << false << false;
        QTest::newRow("a prompt of blanks") << "hello" << "" << " \t" << false << true;
    }

    void plainTextPasteNeedsSomethingTextual()
    {
        QFETCH(QString, grabbed);
        QFETCH(QString, result);
        QFETCH(QString, prompt);
        QFETCH(bool, selectText);
        QFETCH(bool, enabled);
        BarFixture f;
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        f.model.setGrabbedText(grabbed);
        f.model.requests().setUpdatedContent(result);
        if (selectText)
            f.model.setMultiSelectionPreviewItems({ ClipboardItem(QStringLiteral("entry")) });
        f.model.setInputText(prompt);
        QCOMPARE(f.model.canPasteSelectionDirectly(), enabled);

        QMenu* menu = f.bar.pasteOptionsMenu();
        QCOMPARE(f.bar.splitButton()->menu(), menu);
        // The menu is not opened in this test. Emitting the signal by hand brings its actions to
        // the state they would have on opening.
        Q_EMIT menu->aboutToShow();
        QCOMPARE(f.bar.pasteAsPlainTextAction()->isEnabled(), enabled);
        QVERIFY(f.bar.pasteWithFormattingAction()->isEnabled());
        // The key hints are part of the action's text, set off by spaces. The arrow is outside
        // Latin-1, so the literal is read as UTF-8.
        QCOMPARE(f.bar.pasteWithFormattingAction()->text(), QString::fromUtf8("Paste with Formatting    \u21A9"));
        QCOMPARE(f.bar.pasteAsPlainTextAction()->text(), QStringLiteral("Paste as Plain Text    Alt+Enter"));
    }

    // Tab reaches each button of the bar; a click leaves the focus where it was (in the prompt).
    void buttonsTakeTabButNotClicks()
    {
        BarFixture f;
        const auto widgets = f.bar.findChildren<QWidget*>();
        // Without a lower bound an empty search would let the loop below pass with nothing
        // checked.
        QVERIFY(widgets.size() >= 5);
        // Menus and the provider popover are windows of their own: their controls take the keyboard.
        for (const QWidget* widget : widgets) {
            // Qt::TabFocus accepts the focus from Tab but not from a click. A widget that is not a
            // button must refuse it altogether, or it would become an extra Tab stop.
            if (widget->window() == f.bar.window())
                QCOMPARE(widget->focusPolicy(), qobject_cast<const QAbstractButton*>(widget) ? Qt::TabFocus : Qt::NoFocus);
        }
    }
};

QTEST_MAIN(tst_PromptBar)
#include "tst_PromptBar.moc"
