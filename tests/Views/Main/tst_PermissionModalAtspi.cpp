/*
 * Checks what the permission sheet's openSettings button does to the flags on the accessibility
 * bus: IsEnabled must go on and ScreenReaderEnabled must stay off. Two helpers read and write the
 * org.a11y.Status properties straight over the session bus, so the result is seen from outside the
 * application. The single test puts both flags off, clicks once and polls.
 */
#include "Platform/Platform.h"
#include "Platform/freedesktop/AtspiAccessibility.h"
#include "Views/Main/PermissionModal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPushButton>
#include <QTest>

namespace {

QDBusMessage statusCall(const char* method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QLatin1String(method));
    return message;
}

bool status(const char* property)
{
    QDBusMessage get = statusCall("Get");
    get << QStringLiteral("org.a11y.Status") << QLatin1String(property);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    // A failed call reads as false too: an error's text converts to an empty QDBusVariant, and
    // toBool() of that is false.
    return !reply.arguments().isEmpty() && reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

void setStatus(const char* property, bool on)
{
    QDBusMessage set = statusCall("Set");
    set << QStringLiteral("org.a11y.Status") << QLatin1String(property) << QVariant::fromValue(QDBusVariant(on));
    QDBusConnection::sessionBus().call(set);
}

} // namespace

// The permission sheet on the desktop's own accessibility bus (the test's D-Bus session).
class tst_PermissionModalAtspi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openSettingsSwitchesAccessibilityOnButNotTheScreenReader()
    {
        Platform::setAccessibility(std::make_unique<AtspiAccessibility>());
        setStatus("IsEnabled", false);
        setStatus("ScreenReaderEnabled", false);
        // Waits until the off state can be read back, so that a true after the click is not a
        // leftover.
        QTRY_VERIFY(!status("IsEnabled"));
        int opened = 0;
        PermissionModal sheet({ [] {}, [&] { ++opened; } });
        sheet.show();
        sheet.findChild<QPushButton*>(QStringLiteral("openSettings"))->click();
        QCOMPARE(opened, 1);
        QTRY_VERIFY(status("IsEnabled"));
        QVERIFY(!status("ScreenReaderEnabled"));
    }
};

QTEST_MAIN(tst_PermissionModalAtspi)
#include "tst_PermissionModalAtspi.moc"
