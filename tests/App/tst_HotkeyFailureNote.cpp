/*
 * Shows a HotkeyFailureNote through a scripted presenter and reads back the dialog request it
 * makes. Two tests let the presenter hold the note open, so its contents, its retelling and its
 * dismissal can be checked in between; the last scripts the user's answer beforehand and counts
 * how often the note's callback runs.
 */
#include "App/HotkeyFailureNote.h"
#include "App/HotkeyManager.h"
#include "ScriptedDialogPresenter.h"

#include <QTest>

// The note about a refused hot key: plain text, not modal, never two at once.
class tst_HotkeyFailureNote : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheMessageWithoutBlocking()
    {
        ScriptedDialogPresenter presenter;
        presenter.setHoldsPresented(true);
        HotkeyFailureNote note({});
        // The tag at the end must come back unchanged in informativeText: the note hands the
        // message on as it is, neither stripped nor escaped.
        const QString message = HotkeyManager::failureMessage(GlobalHotkey {}, HotkeyRegistration::inUse) + " <b>";
        note.show(presenter, message);
        const DialogRequest* shown = presenter.presentedRequest();
        QVERIFY(shown);
        QCOMPARE(shown->informativeText, message);
        QVERIFY(!shown->modal);
        QCOMPARE(shown->look, DialogRequest::Look::messageBox);
        QCOMPARE(shown->style, DialogRequest::Style::warning);
        QCOMPARE(shown->buttons.size(), 2u);
        QCOMPARE(shown->buttons[0].title, QString::fromUtf8(HotkeyFailureNote::preferencesButtonText));
        QCOMPARE(shown->buttons[0].role, DialogRequest::ButtonRole::defaultAction);
        QCOMPARE(shown->buttons[1].title, QStringLiteral("OK"));
        QCOMPARE(shown->buttons[1].role, DialogRequest::ButtonRole::cancel);
    }

    void aSecondFailureReusesTheOpenNote()
    {
        ScriptedDialogPresenter presenter;
        presenter.setHoldsPresented(true);
        HotkeyFailureNote note({});
        note.show(presenter, QStringLiteral("first"));
        const QString second = HotkeyManager::failureMessage(GlobalHotkey { 11, 0x800 }, HotkeyRegistration::notOnKeyboard);
        note.show(presenter, second);
        QCOMPARE(presenter.presentedRequest()->informativeText, second);
        // The same note says it: no window goes and comes.
        QCOMPARE(presenter.requests().size(), 1u);
        // The second show() changed the text of the open request, so there is still one request,
        // told anew once.
        QCOMPARE(presenter.retoldCount(), 1);
        // An answer closes the note, and the next show() must present it again; a note that still
        // thought itself open would show nothing. dismiss() then takes it down with no answer.
        presenter.answerPresented({ 1, false });
        QVERIFY(!presenter.hasPresented());
        note.show(presenter, second);
        QVERIFY(presenter.hasPresented());
        note.dismiss();
        QVERIFY(!presenter.hasPresented());
    }

    void theAnswerLeadsToPreferencesOrAway_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("opened");
        QTest::newRow("Preferences") << QString::fromUtf8(HotkeyFailureNote::preferencesButtonText) << 1;
        QTest::newRow("OK") << QStringLiteral("OK") << 0;
    }

    void theAnswerLeadsToPreferencesOrAway()
    {
        QFETCH(QString, button);
        QFETCH(int, opened);
        ScriptedDialogPresenter presenter;
        int preferences = 0;
        HotkeyFailureNote note([&preferences] { ++preferences; });
        // Scripted before show(), which is answered at once: the counter is read right after it
        // returns, 1 for Preferences and 0 for OK.
        presenter.setNextAnswer(button);
        note.show(presenter, QStringLiteral("refused"));
        QCOMPARE(presenter.lastRequest()->informativeText, QStringLiteral("refused"));
        QCOMPARE(preferences, opened);
        // Answered, it is gone: nothing is left to take down.
        note.dismiss();
        QCOMPARE(preferences, opened);
    }
};

QTEST_MAIN(tst_HotkeyFailureNote)
#include "tst_HotkeyFailureNote.moc"
