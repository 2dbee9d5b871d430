#pragma once

#include <QLatin1String>

// Names of the in-process notifications. A name with "Request" asks the application shell to act
// (usually to make the right panel key); the shell then posts the name without "Request" and the
// views move keyboard focus.
namespace NotificationNames {

// userInfo: text (QString), richText (std::optional<ClipboardRichText>)
inline constexpr QLatin1String grabbedTextUpdated { "GrabbedTextUpdated" };
inline constexpr QLatin1String selectClipboardIndex { "SelectClipboardIndex" };
inline constexpr QLatin1String windowReadyForFocus { "WindowReadyForFocus" };
inline constexpr QLatin1String quorvelRequestFocusPromptInput { "QuorvelRequestFocusPromptInput" };
inline constexpr QLatin1String quorvelFocusPromptInput { "QuorvelFocusPromptInput" };
inline constexpr QLatin1String quorvelRequestFocusClipboardHistorySearch { "QuorvelRequestFocusClipboardHistorySearch" };
inline constexpr QLatin1String quorvelFocusClipboardHistorySearch { "QuorvelFocusClipboardHistorySearch" };
// The three focus pairs below may carry moveCursorToEnd, selectionLocation and selectionLength.
inline constexpr QLatin1String quorvelRequestFocusNoteInput { "QuorvelRequestFocusNoteInput" };
inline constexpr QLatin1String quorvelFocusNoteInput { "QuorvelFocusNoteInput" };
inline constexpr QLatin1String quorvelRequestFocusClipboardEditorInput { "QuorvelRequestFocusClipboardEditorInput" };
inline constexpr QLatin1String quorvelFocusClipboardEditorInput { "QuorvelFocusClipboardEditorInput" };
inline constexpr QLatin1String quorvelRequestFocusUpdatedResultInput { "QuorvelRequestFocusUpdatedResultInput" };
inline constexpr QLatin1String quorvelFocusUpdatedResultInput { "QuorvelFocusUpdatedResultInput" };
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
inline constexpr QLatin1String moveCursorToEnd { "moveCursorToEnd" };
// UTF-16 offsets into the editor's text.
inline constexpr QLatin1String selectionLocation { "selectionLocation" };
inline constexpr QLatin1String selectionLength { "selectionLength" };

} // namespace NotificationUserInfoKeys
