/*
 * Checks how a DialogRequest becomes a window and how its answer gets back. The helper functions
 * make typical requests; WidgetDialogPresenter builds a dialog from one, or presents it over a
 * panel and passes the DialogAnswer to a handler, with a ticket for retelling or dismissing the
 * question. Keys that come too early are judged against a clock moved by hand, which init()
 * installs and cleanup() removes around each test. ScriptedDialogPresenter takes the same requests
 * and answers them at once from answers set beforehand, or with the cancel button.
 */
#include "ManualClock.h"
#include "Platform/Platform.h"
#include "Views/Components/DialogKeyGuard.h"
#include "Views/Components/MessageDialog.h"
#include "ScriptedDialogPresenter.h"
#include "Views/Components/WidgetDialogPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>

using Role = DialogRequest::ButtonRole;

// Lets a whole request be a column of a test table, which stores its values as QVariant.
Q_DECLARE_METATYPE(DialogRequest)

namespace {

// The tags and the ampersand are there on purpose: a label that read them as markup would not show
// the text as typed. Delete is button 0 and Cancel button 1.
DialogRequest deleteRequest(bool checked)
{
    DialogRequest request;
    request.style = DialogRequest::Style::warning;
    request.message = QStringLiteral("Delete <b>x</b>?");
    request.informativeText = QStringLiteral("It & its <i>note</i> go.");
    request.buttons = { { QStringLiteral("Delete"), Role::destructive }, { QStringLiteral("Cancel"), Role::cancel } };
    request.checkbox = DialogRequest::Checkbox { QStringLiteral("Remember"), checked };
    return request;
}

// Has no checkbox and no cancel button, but an accessory text and an icon of its own. The icon is
// one solid colour, so a single pixel is enough to recognise it.
DialogRequest sourceRequest()
{
    DialogRequest request;
    request.message = QStringLiteral("Copied from <b>x</b>");
    request.accessoryText = QStringLiteral("Window: <b>x</b>\nLine two");
    request.buttons = { { QStringLiteral("OK"), Role::defaultAction } };
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    request.icon = icon;
    return request;
}

// The answers that the tests expect are indexes into this list: Save 0, Discard 1, Cancel 2.
DialogRequest threeButtons()
{
    DialogRequest request;
    request.style = DialogRequest::Style::critical;
    request.message = QStringLiteral("Save Changes?");
    request.buttons = { { QStringLiteral("Save"), Role::defaultAction },
                        { QStringLiteral("Discard"), Role::destructive },
                        { QStringLiteral("Cancel"), Role::cancel } };
    return request;
}

// A consent without a default button, as a question that opts out of something for good is.
DialogRequest consentRequest()
{
    DialogRequest request;
    request.message = QStringLiteral("Before You Go");
    // The first button gets no role, so Return finds no default button to press, even once the
    // reading time is over.
    request.buttons = { { QStringLiteral("Agree for Good") }, { QStringLiteral("Cancel"), Role::cancel } };
    return request;
}

// Presses and lets go of `key` where the keyboard is in `dialog`, as the desktop delivers it.
void typeInto(MessageDialog& dialog, Qt::Key key, bool autoRepeat)
{
    // Without a focused child the dialog itself gets the key.
    QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
    QSpontaneKeyEvent::setSpontaneous(&press);
    QApplication::sendEvent(target, &press);
    // The release matters for Space, which clicks a Qt button when it is let go; Return already
    // acts on the press.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, autoRepeat);
    QSpontaneKeyEvent::setSpontaneous(&release);
    QApplication::sendEvent(target, &release);
}

// A question whose safe answer takes Return as well as Escape.
DialogRequest safeDefault()
{
    DialogRequest request;
    request.message = QStringLiteral("Clear History?");
    // The cancel button is also the default one, so Return and Escape both answer with index 1.
    request.buttons = { { QStringLiteral("Clear"), Role::destructive }, { QStringLiteral("Cancel"), Role::defaultCancel } };
    return request;
}

// A single button in the cancel role, which also has to take Return, since there is nothing else
// to pick.
DialogRequest loneCancelButton()
{
    DialogRequest request;
    request.style = DialogRequest::Style::critical;
    request.message = QStringLiteral("Error");
    request.buttons = { { QStringLiteral("OK"), Role::cancel } };
    return request;
}

} // namespace

class tst_DialogPresenter : public QObject {
    Q_OBJECT
    ManualClock* m_clock = nullptr;

private Q_SLOTS:
    void init()
    {
        auto clock = std::make_unique<ManualClock>();
        // Platform owns the clock; the pointer is good for moving the time until cleanup() takes
        // the clock out.
        m_clock = clock.get();
        Platform::setClock(std::move(clock));
    }
    void cleanup() { Platform::setClock(nullptr); }

    void keyGuard_data()
    {
        QTest::addColumn<int>("sinceShownMs");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("cancels");
        QTest::addColumn<bool>("heldBack");
        QTest::newRow("at once") << 0 << false << false << true;
        // The reading time is 500 ms and its end already counts as read: 499 is held back, 500
        // goes through.
        QTest::newRow("just before the reading time") << 499 << false << false << true;
        QTest::newRow("after the reading time") << 500 << false << false << false;
        // A repeat comes from a key that was pressed earlier, so waiting does not help it.
        QTest::newRow("a held key's repeat, late") << 5000 << true << false << true;
        // Cancelling changes nothing that needs reading first, so it passes at once, and even as a
        // repeat.
        QTest::newRow("cancel at once") << 0 << false << true << false;
        QTest::newRow("cancel repeating") << 0 << true << true << false;
    }
    void keyGuard()
    {
        QFETCH(int, sinceShownMs);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, cancels);
        QFETCH(bool, heldBack);
        QCOMPARE(DialogKeyGuard::holdsBack(std::chrono::milliseconds(sinceShownMs), autoRepeat, cancels), heldBack);
    }

    // A key that reaches a dialog before it could be read (or a held key's repeat) answers it only
    // with its cancel button; Return answers only with a default button.
    void earlyKeysOnlyCancel_data()
    {
        QTest::addColumn<DialogRequest>("request");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<int>("answer"); // -1: still up
        // Taken from the guard itself, so the rows just before and just after the limit move with
        // it.
        const int read = int(DialogKeyGuard::readingTime.count());
        QTest::newRow("consent: Return at once") << consentRequest() << int(Qt::Key_Return) << 0 << false << -1;
        // The wait is over here, but the request has no default button, so the dialog stays up.
        QTest::newRow("consent: Return once read") << consentRequest() << int(Qt::Key_Return) << read << false << -1;
        QTest::newRow("consent: Space at once") << consentRequest() << int(Qt::Key_Space) << 0 << false << -1;
        QTest::newRow("consent: Space just before read") << consentRequest() << int(Qt::Key_Space) << read - 1 << false << -1;
        // Space presses the focused button, which the test makes the first one, hence answer 0.
        QTest::newRow("consent: Space once read") << consentRequest() << int(Qt::Key_Space) << read << false << 0;
        QTest::newRow("consent: Escape at once") << consentRequest() << int(Qt::Key_Escape) << 0 << false << 1;
        QTest::newRow("default button: Return at once") << threeButtons() << int(Qt::Key_Return) << 0 << false << -1;
        QTest::newRow("default button: Return once read") << threeButtons() << int(Qt::Key_Return) << read << false << 0;
        // The reading time has passed, so it is the repeat alone that holds the key back.
        QTest::newRow("default button: Return held down") << threeButtons() << int(Qt::Key_Return) << read << true << -1;
        // Return lands on the cancel button here, and cancelling is not held back.
        QTest::newRow("lone cancel button: Return at once") << loneCancelButton() << int(Qt::Key_Return) << 0 << false << 0;
        // The app's notes and alerts take keys at once, as the desktop's message boxes do.
        DialogRequest messageBox = threeButtons();
        // Just the look differs from the row "default button: Return at once", and the answer
        // changes from none to 0.
        messageBox.look = DialogRequest::Look::messageBox;
        QTest::newRow("message box: Return at once") << messageBox << int(Qt::Key_Return) << 0 << false << 0;
    }
    void earlyKeysOnlyCancel()
    {
        QFETCH(DialogRequest, request);
        QFETCH(int, key);
        QFETCH(int, afterMs);
        QFETCH(bool, autoRepeat);
        QFETCH(int, answer);
        QWidget panel;
        panel.show();
        WidgetDialogPresenter presenter(&panel);
        std::optional<DialogAnswer> answered;
        // present() returns with the dialog still up; the handler fills answered later, if the key
        // counts.
        presenter.present(request, [&](const DialogAnswer& given) { answered = given; });
        auto* dialog = panel.findChild<MessageDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        // As the desktop's dialogs open: the keyboard on the first button.
        dialog->buttons()[0]->setFocus();
        // The dialog is up before the clock moves, so the time since it was shown is exactly
        // afterMs.
        m_clock->advance(std::chrono::milliseconds(afterMs));
        typeInto(*dialog, Qt::Key(key), autoRepeat);
        // An answer of -1 stands for no call of the handler, so the optional must still be empty.
        QCOMPARE(answered.has_value(), answer >= 0);
        if (answered)
            QCOMPARE(answered->buttonIndex, answer);
    }

    void builtDialog_data()
    {
        QTest::addColumn<DialogRequest>("request");
        QTest::addColumn<int>("cancelIndex");

        QTest::newRow("checkbox on, destructive and cancel") << deleteRequest(true) << 1;
        QTest::newRow("checkbox off") << deleteRequest(false) << 1;
        // The request has no cancel button; Escape then answers with the lone button, index 0.
        QTest::newRow("accessory text and icon, one button") << sourceRequest() << 0;
        QTest::newRow("three buttons") << threeButtons() << 2;
        QTest::newRow("a lone cancel button") << loneCancelButton() << 0;
        QTest::newRow("destructive and default cancel") << safeDefault() << 1;
        DialogRequest plain = safeDefault();
        // The plain style without an icon of its own is the one case in which builtDialog()
        // expects the icon label to be hidden.
        plain.style = DialogRequest::Style::plain;
        QTest::newRow("a plain question, without icon") << plain << 1;
    }

    // Every text shows as typed, the buttons keep the request's order and roles, the checkbox its
    // state, and Escape answers with the cancel button.
    void builtDialog()
    {
        QFETCH(DialogRequest, request);
        QFETCH(int, cancelIndex);
        QWidget panel;
        // The dialog is declared after its parent and so goes first at the end of the scope; the
        // other way round, the parent would delete its child before the pointer here did.
        const auto dialog = WidgetDialogPresenter::build(request, &panel);

        QCOMPARE(dialog->parentWidget(), &panel);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // The format has to be checked as well as the text: text() returns the raw string even
        // when the label renders its tags.
        for (QLabel* label : { dialog->messageLabel(), dialog->informativeLabel() })
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->messageLabel()->text(), request.message);
        QCOMPARE(dialog->informativeLabel()->text(), request.informativeText);

        QCOMPARE(dialog->buttons().size(), request.buttons.size());
        // A button box may arrange its buttons by role and platform, so the roles are read from
        // the box and the order from buttons().
        const auto* box = dialog->findChild<QDialogButtonBox*>();
        for (std::size_t i = 0; i < request.buttons.size(); ++i) {
            auto* button = qobject_cast<QPushButton*>(dialog->buttons()[i]);
            QCOMPARE(button->text(), request.buttons[i].title);
            // A lone button takes Return too, unless it destroys something.
            const bool lone = request.buttons.size() == 1 && request.buttons[i].role != Role::destructive;
            const Role role = request.buttons[i].role;
            // With threeButtons() just Save is the default; with loneCancelButton() it is OK,
            // although its role is cancel.
            QCOMPARE(button->isDefault(), role == Role::defaultAction || role == Role::defaultCancel || lone);
            const auto boxRole = box->buttonRole(button);
            switch (request.buttons[i].role) {
            case Role::cancel:
            case Role::defaultCancel: QCOMPARE(boxRole, QDialogButtonBox::RejectRole); break;
            case Role::destructive: QCOMPARE(boxRole, QDialogButtonBox::DestructiveRole); break;
            // Covers the default action and a button without a role.
            default: QCOMPARE(boxRole, QDialogButtonBox::AcceptRole); break;
            }
        }

        QCOMPARE(dialog->checkBox() != nullptr, request.checkbox.has_value());
        if (request.checkbox)
            QCOMPARE(dialog->checkBox()->isChecked(), request.checkbox->checked);
        // The view exists just when there is accessory text, so callers have to expect null.
        QCOMPARE(dialog->accessoryView() != nullptr, request.accessoryText.has_value());
        if (request.accessoryText) {
            QCOMPARE(dialog->accessoryView()->toPlainText(), *request.accessoryText);
            QVERIFY(dialog->accessoryView()->isReadOnly());
            // Read-only, but still selectable with the mouse, so that the text can be copied.
            QVERIFY(dialog->accessoryView()->textInteractionFlags() & Qt::TextSelectableByMouse);
            QCOMPARE(dialog->accessoryView()->size(), MessageDialog::accessorySize);
        }
        const bool iconless = request.style == DialogRequest::Style::plain && !request.icon;
        QCOMPARE(dialog->iconLabel()->pixmap().isNull(), iconless);
        // The dialog is not shown yet, so isVisible() would be false for every child;
        // isVisibleTo() tells whether the label will show along with it.
        QCOMPARE(dialog->iconLabel()->isVisibleTo(dialog.get()), !iconless);
        // The request's icon is 16 pixels wide, so the point (32, 32) exists only if the dialog
        // has scaled it up.
        if (request.icon)
            QCOMPARE(dialog->iconLabel()->pixmap().toImage().pixelColor(32, 32), QColor(Qt::red));

        bool answered = false;
        connect(dialog.get(), &QDialog::finished, this, [&] { answered = true; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(answered);
        QCOMPARE(dialog->answer().buttonIndex, cancelIndex);
        // A cancelled question still reports its checkbox as it stands; without a checkbox the
        // value is false.
        QCOMPARE(dialog->answer().checkboxChecked, request.checkbox && request.checkbox->checked);
    }

    // The checkbox starts ticked, so one click clears it, and the answer must carry the state at
    // the moment of the button and not that of the request.
    void clickedButtonAndCheckboxAnswer()
    {
        const auto dialog = WidgetDialogPresenter::build(deleteRequest(true), nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->checkBox()->click();
        dialog->buttons()[0]->click();
        QCOMPARE(dialog->answer(), (DialogAnswer { 0, false }));
        // Button 0 is the destructive one, and the dialog still ends as accepted: choosing to
        // delete is an answer, not a rejection.
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    // A presented question answers once, through the handler, when a button ends it.
    void presentAnswersThroughHandler()
    {
        QWidget panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        WidgetDialogPresenter presenter(&panel);
        // A list instead of a single value, so that a second call of the handler would show.
        std::vector<DialogAnswer> answers;
        presenter.present(threeButtons(), [&](const DialogAnswer& answer) { answers.push_back(answer); });
        auto* dialog = panel.findChild<MessageDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // Showing the question must not call the handler; that waits for the button.
        QVERIFY(answers.empty());
        dialog->buttons()[1]->click();
        QCOMPARE(answers, (std::vector<DialogAnswer> { { 1, false } }));
    }

    void defaultCancelTakesReturnAndEscape_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void defaultCancelTakesReturnAndEscape()
    {
        QFETCH(int, key);
        const auto dialog = WidgetDialogPresenter::build(safeDefault(), nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The clock has not moved since the dialog came up. Return is taken all the same, because
        // the button it presses is the cancel one.
        QTest::keyClick(dialog.get(), Qt::Key(key));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->answer(), (DialogAnswer { 1, false }));
    }

    // A note that is not modal leaves its window usable, carries its own title and name, and
    // answers through the handler like any question.
    // A message box has the style's icon and a window just big enough for it; told anew while it
    // is up, the same window says the new texts and buttons, and answers the first handler.
    void messageBoxLookAndRetelling()
    {
        QWidget panel;
        panel.show();
        WidgetDialogPresenter presenter(&panel);
        DialogRequest request = threeButtons();
        request.look = DialogRequest::Look::messageBox;
        std::optional<DialogAnswer> answered;
        // The ticket names this question for later calls; retell() below uses it to find the
        // window.
        const DialogPresenter::Ticket ticket = presenter.present(request, [&](const DialogAnswer& given) { answered = given; });
        auto* dialog = panel.findChild<MessageDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        // The style's message box icon size is the upper limit; an icon may be smaller, but not
        // empty.
        const int iconSize = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog);
        // Measured in device-independent pixels, as a high-density screen gives the pixmap more
        // real ones.
        const QSize icon = dialog->iconLabel()->pixmap().deviceIndependentSize().toSize();
        QVERIFY2(!icon.isEmpty() && icon.width() <= iconSize && icon.height() <= iconSize, qPrintable(QString::number(icon.width())));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());

        request.message = QStringLiteral("Saved <b>now</b>?");
        // The default button moves from index 0 to index 1, so the answer further down shows
        // whether the new list is in force.
        request.buttons = { { QStringLiteral("Later"), Role::cancel }, { QStringLiteral("Open"), Role::defaultAction } };
        QVERIFY(presenter.retell(ticket, request, false));
        // A second dialog under the panel would mean that retelling had opened a new window.
        QCOMPARE(panel.findChildren<MessageDialog*>().size(), 1);
        QCOMPARE(dialog->messageLabel()->text(), request.message);
        QCOMPARE(dialog->buttons().size(), 2u);
        QCOMPARE(dialog->buttons()[1]->text(), QStringLiteral("Open"));
        // Changing the question is not an answer to it, so the handler must not have run.
        QVERIFY(!answered);
        // The clock has stood still since present(), but this look takes Return at once, and
        // Return now means Open.
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(answered);
        QCOMPARE(answered->buttonIndex, 1);
        // The answer used up the ticket: a question that is gone cannot be retold, and the call
        // says so with false.
        QVERIFY(!presenter.retell(ticket, request, true));
    }

    void aNoteBlocksNoWindow()
    {
        QWidget panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        WidgetDialogPresenter presenter(&panel);
        DialogRequest note = loneCancelButton();
        // Modality belongs to the request; builtDialog() expects a window-modal dialog where this
        // is left as it was.
        note.modal = false;
        note.windowTitle = QStringLiteral("Software Update");
        note.objectName = QStringLiteral("someNote");
        std::optional<DialogAnswer> answered;
        presenter.present(note, [&](const DialogAnswer& answer) { answered = answer; });
        auto* dialog = panel.findChild<MessageDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        // Looks at the application as a whole: no modal widget is active, so the panel can still
        // be used.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Software Update"));
        QCOMPARE(dialog->objectName(), QStringLiteral("someNote"));
        dialog->buttons()[0]->click();
        QCOMPARE(answered, (DialogAnswer { 0, false }));
    }

    void returnPicksALoneButton()
    {
        const auto dialog = WidgetDialogPresenter::build(loneCancelButton(), nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The lone button takes Return despite its cancel role, and therefore without any reading
        // time.
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->answer(), (DialogAnswer { 0, false }));
    }

    // Taking one presented question down leaves the others up and unanswered.
    void dismissTakesDownOnlyItsQuestion()
    {
        QWidget panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        WidgetDialogPresenter presenter(&panel);
        // Both handlers share one counter, so 0 at the end means that neither question was
        // answered, the dismissed one included.
        int answers = 0;
        const auto first = presenter.present(threeButtons(), [&](const DialogAnswer&) { ++answers; });
        presenter.present(loneCancelButton(), [&](const DialogAnswer&) { ++answers; });
        const QList<MessageDialog*> dialogs = panel.findChildren<MessageDialog*>();
        QCOMPARE(dialogs.size(), 2);
        // Told apart by their text, so the test does not depend on the order in which
        // findChildren() lists them. QPointer turns null when its dialog is deleted.
        const QPointer<MessageDialog> saveChanges = dialogs[0]->messageLabel()->text() == "Save Changes?" ? dialogs[0] : dialogs[1];
        const QPointer<MessageDialog> error = saveChanges == dialogs[0] ? dialogs[1] : dialogs[0];

        presenter.dismiss(first);

        // The dialog may be deleted on a later turn of the event loop, which QTRY_VERIFY keeps
        // running while it waits.
        QTRY_VERIFY(!saveChanges);
        QVERIFY(error && error->isVisible());
        QCOMPARE(answers, 0);
    }

    void scriptedPresenterLogsAndAnswers()
    {
        ScriptedDialogPresenter presenter;
        // One scripted answer serves one question; the next call finds none left.
        presenter.scriptAnswer({ 0, false });
        QCOMPARE(presenter.runModal(deleteRequest(true)), (DialogAnswer { 0, false }));
        // Unscripted: the cancel button, the checkbox as it started.
        QCOMPARE(presenter.runModal(deleteRequest(true)), (DialogAnswer { 1, true }));
        std::optional<DialogAnswer> presented;
        presenter.present(sourceRequest(), [&](const DialogAnswer& answer) { presented = answer; });
        // With no answer scripted and no cancel button in the request, the lone button is picked.
        QCOMPARE(presented, (DialogAnswer { 0, false }));
        // Questions from runModal() and present() go into the same log in the order they were
        // asked, so index 2 is the presented one.
        QCOMPARE(presenter.requests().size(), 3u);
        QCOMPARE(presenter.requests()[2].message, QStringLiteral("Copied from <b>x</b>"));
    }

    // A test names the button the next question gets, and reads what the question said.
    void scriptedPresenterTakesTheNextAnswerByTitle()
    {
        ScriptedDialogPresenter presenter;
        // Before the first question there is no request to point to.
        QCOMPARE(presenter.lastRequest(), nullptr);
        presenter.setNextAnswer(QStringLiteral("Discard"));
        // Answers queue up and are used in order, and the title is looked up in the question that
        // gets it: Discard is button 1 of the first, Delete button 0 of the second. The extra
        // argument sets the checkbox.
        presenter.setNextAnswer(QStringLiteral("Delete"), true);
        std::optional<DialogAnswer> presented;
        presenter.present(threeButtons(), [&](const DialogAnswer& answer) { presented = answer; });
        QCOMPARE(presented, (DialogAnswer { 1, false }));
        QCOMPARE(presenter.lastRequest()->message, QStringLiteral("Save Changes?"));
        // The request starts with its checkbox off, so the true in the answer comes from the
        // script.
        QCOMPARE(presenter.runModal(deleteRequest(false)), (DialogAnswer { 0, true }));
        QCOMPARE(presenter.lastRequest()->message, QStringLiteral("Delete <b>x</b>?"));
        // The script is used up: the cancel button again.
        QCOMPARE(presenter.runModal(threeButtons()), (DialogAnswer { 2, false }));
    }
};

QTEST_MAIN(tst_DialogPresenter)
#include "tst_DialogPresenter.moc"
