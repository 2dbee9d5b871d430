#pragma once

#include <QLatin1String>

// Names of the in-process notifications. A name with "Request" asks the application shell to act.
namespace NotificationNames {

inline constexpr QLatin1String quorvelWindowDidHide { "QuorvelWindowDidHide" };
inline constexpr QLatin1String quorvelRequestHideMainWindows { "QuorvelRequestHideMainWindows" };
// userInfo: wasAlreadyVisible (bool)
inline constexpr QLatin1String quorvelWindowDidShow { "QuorvelWindowDidShow" };
inline constexpr QLatin1String quorvelGlobalHotkeyRepeat { "QuorvelGlobalHotkeyRepeat" };

} // namespace NotificationNames

// Keys of the userInfo maps above.
namespace NotificationUserInfoKeys {

inline constexpr QLatin1String wasAlreadyVisible { "wasAlreadyVisible" };

} // namespace NotificationUserInfoKeys
