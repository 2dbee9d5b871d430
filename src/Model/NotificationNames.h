#pragma once

#include <QLatin1String>

// Names of the in-process notifications. A name with "Request" asks the application shell to act.
namespace NotificationNames {

// userInfo: text (QString), richText (std::optional<ClipboardRichText>)
inline constexpr QLatin1String grabbedTextUpdated { "GrabbedTextUpdated" };
inline constexpr QLatin1String hotkeyConfigurationChanged { "HotkeyConfigurationChanged" };
inline constexpr QLatin1String quorvelWindowDidHide { "QuorvelWindowDidHide" };
inline constexpr QLatin1String quorvelRequestHideMainWindows { "QuorvelRequestHideMainWindows" };
// userInfo: wasAlreadyVisible (bool)
inline constexpr QLatin1String quorvelWindowDidShow { "QuorvelWindowDidShow" };
inline constexpr QLatin1String quorvelShowPreferences { "QuorvelShowPreferences" };
inline constexpr QLatin1String quorvelRequestClosePreferencesWindow { "QuorvelRequestClosePreferencesWindow" };
inline constexpr QLatin1String quorvelClosePreferencesWindow { "QuorvelClosePreferencesWindow" };
inline constexpr QLatin1String quorvelPreferencesWindowDidShow { "QuorvelPreferencesWindowDidShow" };
inline constexpr QLatin1String quorvelPreferencesWindowDidHide { "QuorvelPreferencesWindowDidHide" };
inline constexpr QLatin1String quorvelGlobalHotkeyRepeat { "QuorvelGlobalHotkeyRepeat" };
// userInfo: hasPendingScheduledUpdate (bool)
inline constexpr QLatin1String quorvelUpdateAvailabilityChanged { "QuorvelUpdateAvailabilityChanged" };
inline constexpr QLatin1String quorvelMainWindowPinningChanged { "QuorvelMainWindowPinningChanged" };
inline constexpr QLatin1String quorvelScreenCaptureVisibilityChanged { "QuorvelScreenCaptureVisibilityChanged" };
// object: the ClipboardImage whose text and labels were stored; no userInfo
inline constexpr QLatin1String quorvelClipboardImageVisionMetadataChanged { "QuorvelClipboardImageVisionMetadataChanged" };

} // namespace NotificationNames

// Keys of the userInfo maps above.
namespace NotificationUserInfoKeys {

inline constexpr QLatin1String text { "text" };
inline constexpr QLatin1String richText { "richText" };
inline constexpr QLatin1String wasAlreadyVisible { "wasAlreadyVisible" };
inline constexpr QLatin1String hasPendingScheduledUpdate { "hasPendingScheduledUpdate" };

} // namespace NotificationUserInfoKeys
