#include "FakeDesktopPortal.h"
#include "ShellFixture.h"

#include "App/AppDelegate.h"
#include "Platform/Platform.h"
#include "Platform/portal/PortalHotkeyRegistrar.h"
#include "Views/Settings/GlobalHotkeySection.h"

#include <QDBusObjectPath>
#include <QLabel>
#include <QTest>

// Preferences names the key the desktop's shortcut portal bound to the hot key, and follows a key
// the user gives it in the desktop's settings while the window is open: the real registrar
// against a fake portal on a private session bus.
class tst_PreferencesPortalDBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void currentNamesTheDesktopsBinding()
    {
        FakeDesktopPortal portal({ { QString::fromLatin1(PortalHotkeyRegistrar::interface), 1 } });
        QVERIFY(portal.isRunning());
        portal.setBoundTrigger(QStringLiteral("Ctrl+Shift+V"));
        ShellFixture fixture;
        fixture.makeViewModel();
        Platform::setHotkeyRegistrar(std::make_unique<PortalHotkeyRegistrar>(QDBusConnection::sessionBus()));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        fixture.scheduler().runPending();
        QTRY_COMPARE(Platform::hotkeyRegistrar().desktopBinding(), QString("Ctrl+Shift+V"));
        delegate.showPreferencesWindow();
        const QLabel* current = delegate.preferencesWindow->findChild<GlobalHotkeySection*>()->currentLabel();
        QCOMPARE(current->text(), QString("Current: Ctrl+Shift+V"));

        const QString session = portal.calls(QStringLiteral("BindShortcuts")).last().arguments.value(0).value<QDBusObjectPath>().path();
        portal.rebind(session, QString::fromLatin1(PortalHotkeyRegistrar::shortcutId), QStringLiteral("Meta+V"));
        QTRY_COMPARE(current->text(), QString("Current: Meta+V"));
        delegate.closePreferencesWindow();
    }
};

QTEST_MAIN(tst_PreferencesPortalDBus)
#include "tst_PreferencesPortalDBus.moc"
