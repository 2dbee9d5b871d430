#include "App/HotkeyFailureNote.h"
#include "App/HotkeyManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

// The note about a refused hot key: plain text, not modal, never two at once.
class tst_HotkeyFailureNote : public QObject {
    Q_OBJECT

    static QList<QMessageBox*> notes()
    {
        QList<QMessageBox*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == HotkeyFailureNote::objectName && box->isVisible())
                found << box;
        }
        return found;
    }

private Q_SLOTS:
    void showsTheMessageWithoutBlocking()
    {
        // Markup in a display text stays text.
        const QString message = HotkeyManager::failureMessage(GlobalHotkey {}, HotkeyRegistration::inUse) + " <b>";
        HotkeyFailureNote::show(message, nullptr, {});
        QCOMPARE(notes().size(), 1);
        QMessageBox* note = notes().first();
        QCOMPARE(note->text(), message);
        QCOMPARE(note->textFormat(), Qt::PlainText);
        QVERIFY(!note->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void aSecondFailureReusesTheOpenNote()
    {
        const QString second = HotkeyManager::failureMessage(GlobalHotkey { 11, 0x800 }, HotkeyRegistration::notOnKeyboard);
        HotkeyFailureNote::show(second, nullptr, {});
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes().first()->text(), second);
        notes().first()->close();
        QTRY_VERIFY(notes().isEmpty());
        HotkeyFailureNote::show(second, nullptr, {});
        QCOMPARE(notes().size(), 1);
    }
};

QTEST_MAIN(tst_HotkeyFailureNote)
#include "tst_HotkeyFailureNote.moc"
