/*
 * Lets QtDBus carry a shortcut as a D-Bus structure. Both operators handle the id first and then
 * the properties; the two orders must stay alike.
 */
#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One shortcut as the portal's GlobalShortcuts passes it: (s id, a{sv} properties).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Lets a QVariant hold the struct; QtDBus also needs qDBusRegisterMetaType at run time.
Q_DECLARE_METATYPE(PortalShortcut)
