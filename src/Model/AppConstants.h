#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// True only when the bundle's "IsDev" value is the string "YES".
bool isDevelopmentBuild();

// The update feed of this build: the development feed when "IsDev" is "YES", else the release
// feed; empty when the build has update checks turned off.
QUrl updateFeedURL();

// The version text of the settings window: "<version> (<build date>)", or "debug" for a build
// that carries no build date.
QString appVersionDescription();

// The licence page of the built-in on-device model.
const QUrl& localModelLicenseURL();

// The maker's legal pages and support mailbox, shown in the settings window.
const QUrl& privacyPolicyURL();
const QUrl& termsOfServiceURL();
QString supportEmailAddress();

// The action that closes the settings window, handed to the settings view by the window that
// hosts it; empty when there is none.
using PreferencesWindowCloseAction = std::function<void()>;
