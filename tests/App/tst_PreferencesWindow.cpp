#include "App/AppDelegate.h"
#include "App/PreferencesWindow.h"
#include "ShellFixture.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Platform/UserDefaults.h"
#include "Platform/Platform.h"
#include "Views/Settings/ClipboardHistorySection.h"
#include "Views/Components/MessageDialog.h"
#include "Views/Settings/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The form's alert on screen over `window`, if any.
MessageDialog* shownAlert(const QWidget* window)
{
    for (MessageDialog* dialog : window->findChildren<MessageDialog*>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A launched shell with a view model, the preferences window shown as the menu shows it.
struct Shell {
    Shell()
    {
        fixture.makeViewModel();
        delegate.applicationDidFinishLaunching();
        fixture.scheduler().runPending();
    }
    PreferencesWindow* show()
    {
        delegate.showPreferencesWindow();
        PreferencesWindow* window = delegate.preferences();
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("the preferences window was not exposed");
        return window;
    }
    ShellFixture fixture;
    AppDelegate delegate;
};

} // namespace

class tst_PreferencesWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstShowMakesTheWindow();
    void waitsForTheViewModel();
    void closeButtonOnlyRequests();
    void fitsTheAvailableScreen();
    void escapeIsSwallowedOnlyHere();
    void closeKeys_data();
    void closeKeys();
    void pinnedLevel();
    void hotkeyCloseDropsAlertsAndEdits();
    void alertsFollowTheForm();
};

void tst_PreferencesWindow::initTestCase()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
}

void tst_PreferencesWindow::firstShowMakesTheWindow()
{
    Shell shell;
    PreferencesWindow* window = shell.show();
    QVERIFY(window);
    QSignalSpy shown(&window->model(), &SettingsFormModel::windowShown);
    QCOMPARE(window->windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(window->objectName(), QStringLiteral("preferences"));
    // 680 × 700 where the screen has room (the test screen is 1280 × 600).
    QCOMPARE(window->width(), 680);
    QCOMPARE(window->minimumWidth(), 680);
    QVERIFY(shell.delegate.isPreferencesWindowVisible());
    QVERIFY(window->isEscapeMonitorInstalled());
    QCOMPARE(window->view()->footerText().left(8), QStringLiteral("Quorvel "));

    // The same window and form come back; a hide only orders it out. (The window fills the test
    // screen's height: it moves sideways only.)
    window->move(window->pos() + QPoint(30, 0));
    const QPoint moved = window->pos();
    shell.delegate.closePreferencesWindow();
    QVERIFY(!window->isVisible());
    QVERIFY(!window->isEscapeMonitorInstalled());
    QCOMPARE(shell.show(), window);
    QCOMPARE(window->pos(), moved);
    QCOMPARE(shown.count(), 1);
}

// Without a view model the main panel is asked for and the window follows 0.3 s later.
void tst_PreferencesWindow::waitsForTheViewModel()
{
    ShellFixture fixture;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    delegate.showPreferencesWindow();
    QVERIFY(!delegate.preferences());
    fixture.scheduler().advance(std::chrono::milliseconds(300));
    QVERIFY(!delegate.preferences());
    fixture.makeViewModel();
    fixture.scheduler().advance(std::chrono::milliseconds(300));
    QVERIFY(delegate.preferences());
    QVERIFY(delegate.preferences()->isVisible());
}

// On a screen lower than the window's usual 700 points the window, with room for its frame, fits
// and the form scrolls; shown again, it fits again.
void tst_PreferencesWindow::fitsTheAvailableScreen()
{
    Shell shell;
    PreferencesWindow* window = shell.show();
    QVERIFY(window);
    const QRect available = window->screen()->availableGeometry();
    QVERIFY(available.height() < PreferencesWindow::initialSize.height());
    QVERIFY(available.contains(window->frameGeometry()));
    QVERIFY(window->minimumHeight() <= window->height());
    QTRY_VERIFY(window->view()->verticalScrollBar()->maximum() > 0);

    window->resize(680, 900);
    shell.delegate.closePreferencesWindow();
    QCOMPARE(shell.show(), window);
    QVERIFY(available.contains(window->frameGeometry()));
}

// The close button asks the form; a clean form then closes the window through its close action.
void tst_PreferencesWindow::closeButtonOnlyRequests()
{
    Shell shell;
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    PreferencesWindow* window = shell.show();
    QSignalSpy requests(window, &PreferencesWindow::closeRequested);
    QVERIFY(!window->close());
    QCOMPARE(requests.count(), 1);
    QVERIFY(window->isVisible());
    QVERIFY(shownAlert(window));

    shownAlert(window)->close();
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("local"));
    window->model().loadSettings();
    QVERIFY(!window->close());
    QVERIFY(!window->isVisible());
    QCOMPARE(requests.count(), 2);
}

// Escape in the preferences window requests the close and never reaches the focused field;
// in any other window it passes.
void tst_PreferencesWindow::escapeIsSwallowedOnlyHere()
{
    Shell shell;
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    PreferencesWindow* window = shell.show();
    QApplication::setActiveWindow(window);
    QLineEdit* field = window->view()->clipboardHistorySection()->maxItemsField();
    field->setFocus();
    QSignalSpy returned(field, &QLineEdit::returnPressed);
    QSignalSpy requests(window, &PreferencesWindow::closeRequested);
    bool fieldSawEscape = false;
    struct Watch : QObject {
        bool* seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                *seen = true;
            return false;
        }
    } watch;
    watch.seen = &fieldSawEscape;
    field->installEventFilter(&watch);
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(requests.count(), 1);
    QVERIFY(!fieldSawEscape);

    // An open combo-box list takes its own Escape: only the list closes.
    auto* combo = window->view()->findChild<QComboBox*>();
    QVERIFY(combo);
    combo->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    // The list has the keyboard; the key goes on to the popup that holds it.
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(requests.count(), 1);
    QVERIFY(window->isVisible());

    QWidget other;
    auto* otherField = new QLineEdit(&other);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&other);
    bool otherSawEscape = false;
    watch.seen = &otherSawEscape;
    otherField->installEventFilter(&watch);
    QTest::keyClick(otherField, Qt::Key_Escape);
    QVERIFY(otherSawEscape);
    QCOMPARE(requests.count(), 1);
}

void tst_PreferencesWindow::closeKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << ctrl << true;
    QTest::newRow("Ctrl+Shift+W") << int(Qt::Key_W) << (Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("W") << int(Qt::Key_W) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
}

// The keys that close a window ask the form to close, from whichever field has the keyboard.
void tst_PreferencesWindow::closeKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    Shell shell;
    PreferencesWindow* window = shell.show();
    QApplication::setActiveWindow(window);
    QLineEdit* field = window->view()->clipboardHistorySection()->maxItemsField();
    field->setFocus();
    QSignalSpy requests(window, &PreferencesWindow::closeRequested);
    QTest::keyClick(field, Qt::Key(key), modifiers);
    QCOMPARE(requests.count(), closes ? 1 : 0);
    QCOMPARE(window->isVisible(), !closes);
}

void tst_PreferencesWindow::pinnedLevel()
{
    Shell shell;
    Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), true);
    PreferencesWindow* window = shell.show();
    QCOMPARE(window->level(), WindowLevel::aboveFloating);
    shell.delegate.closePreferencesWindow();
    QCOMPARE(window->level(), WindowLevel::normal);
    Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), false);
    shell.show();
    QCOMPARE(window->level(), WindowLevel::normal);
    Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), true);
    shell.delegate.applyPinning();
    QCOMPARE(window->level(), WindowLevel::aboveFloating);
}

// The hot key closes the window directly: the open alert goes without an answer and the
// unsaved "Max items:" text is replaced on the next showing.
void tst_PreferencesWindow::hotkeyCloseDropsAlertsAndEdits()
{
    Shell shell;
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
    PreferencesWindow* window = shell.show();
    QLineEdit* field = window->view()->clipboardHistorySection()->maxItemsField();
    QCOMPARE(field->text(), QStringLiteral("1000"));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("5a0"));
    QCOMPARE(field->text(), QStringLiteral("50"));
    shell.fixture.scheduler().advance(std::chrono::milliseconds(500));
    QPointer<MessageDialog> alert = shownAlert(window);
    QVERIFY(alert);
    QVERIFY(alert->isVisible());

    shell.delegate.closePreferencesWindow();
    QVERIFY(!window->isVisible());
    QVERIFY(!alert || !alert->isVisible());
    QVERIFY(window->model().dialogs().empty());
    QCOMPARE(AppSettingsStore::shared().maxClipboardHistory(), 1000);
    shell.show();
    QCOMPARE(field->text(), QStringLiteral("1000"));
}

// The host shows what the form asks, in plain text with the form's buttons, and hands the
// chosen button back.
void tst_PreferencesWindow::alertsFollowTheForm()
{
    Shell shell;
    PreferencesWindow* window = shell.show();
    ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("<b>one</b>")), std::nullopt, false, false);
    window->model().requestClearHistory();
    QPointer<MessageDialog> box = shownAlert(window);
    QVERIFY(box);
    QCOMPARE(box->messageLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(box->messageLabel()->text(), QStringLiteral("Clear Clipboard History?"));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->buttons().size(), 2u);
    QAbstractButton* clear = box->buttons()[0];
    QAbstractButton* cancel = box->buttons()[1];
    QCOMPARE(clear->text(), QStringLiteral("Clear History"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    const auto* buttonBox = box->findChild<QDialogButtonBox*>();
    QCOMPARE(buttonBox->buttonRole(clear), QDialogButtonBox::DestructiveRole);
    QCOMPARE(buttonBox->buttonRole(cancel), QDialogButtonBox::RejectRole);

    // "Clear Clipboard History?" outlives a hide, and a window manager that took it down with the
    // window sees it come back with the window.
    shell.delegate.closePreferencesWindow();
    QVERIFY(box);
    box->hide();
    QCOMPARE(shell.show(), window);
    QVERIFY(box->isVisible());
    clear->click();
    QVERIFY(ClipboardManager::shared().history().empty());
    QVERIFY(!shownAlert(window));
}

// The offscreen screen is 1280 × 600: lower than the window, as a small laptop's screen below a panel.
int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QString configuration = folder.filePath(QStringLiteral("screens.json"));
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(R"({"screens":[{"name":"small","x":0,"y":0,"width":1280,"height":600,"logicalDpi":96}]})") < 0)
            qFatal("cannot write the screen configuration");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.toLocal8Bit());
    }
    QApplication application(argc, argv);
    tst_PreferencesWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_PreferencesWindow.moc"
