#pragma once

#include "Views/Components/DialogPresenter.h"

#include <QString>
#include <functional>

// Tells the user that the global hot key could not be registered, without blocking the app.
class HotkeyFailureNote {
public:
    // `openPreferences` runs when the user picks the note's way to Preferences, where another hot
    // key can be chosen.
    explicit HotkeyFailureNote(std::function<void()> openPreferences);
    // Takes its note down: nobody is left to answer it.
    ~HotkeyFailureNote();
    HotkeyFailureNote(const HotkeyFailureNote&) = delete;
    HotkeyFailureNote& operator=(const HotkeyFailureNote&) = delete;

    // Shows `message` as plain text through `presenter`, which must outlive the note. A note still
    // open from an earlier failure shows the new message instead of a second note appearing, and
    // comes to the front.
    void show(DialogPresenter& presenter, const QString& message);
    // Takes an open note down: the hot key works now.
    void dismiss();

    static constexpr auto objectName = "hotkeyFailureNote";
    static constexpr auto preferencesButtonText = "Preferences\u2026";

private:
    static DialogRequest request(const QString& message);

    std::function<void()> m_openPreferences;
    DialogPresenter* m_presenter = nullptr;
    DialogPresenter::Ticket m_ticket = 0;
};
