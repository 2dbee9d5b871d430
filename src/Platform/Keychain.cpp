/*
 * Turns a keychain status into a fixed sentence, with nothing from the keyring itself in it.
 */
#include "Keychain.h"

QString Keychain::failureMessage(Status status)
{
    switch (status) {
    // Neither is a failure, so there is nothing to show.
    case Status::success:
    case Status::notFound:
        return {};
    case Status::unavailable:
        return QStringLiteral("The keyring could not be reached. Make sure a Secret Service keyring such as GNOME Keyring or KWallet is running.");
    case Status::denied:
        return QStringLiteral("The keyring refused access. Unlock it and try again.");
    case Status::timedOut:
        return QStringLiteral("The keyring did not answer in time. Unlock it and try again.");
    // Leaves the switch for the general sentence below, which also answers a value outside the
    // enum.
    case Status::failed:
        break;
    }
    return QStringLiteral("The keyring could not complete the operation.");
}
