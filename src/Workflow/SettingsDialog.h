#pragma once

#include <QString>
#include <vector>

// One alert of the settings form as the form wants it shown: plain texts and its buttons in
// order. The host presents it window-modal and hands the chosen button back to the form.
struct SettingsDialog {
    enum class Kind {
        settingsAlert,         // the shared alert: missing key, invalid URL, refused shortcut
        clipboardTrim,         // "Reduce clipboard history?"
        clearHistory,          // "Clear Clipboard History?"
        plainHttp,             // "Send your API key unencrypted?"
        deleteModel,           // "Delete local model?"
        cleanAppState,         // "Prepare Quorvel for uninstall?"
        cleanupComplete,       // "Uninstall Cleanup Complete"
        editingChord,          // a shortcut that other programs use for editing
    };
    enum class Role { normal, cancel, destructive };
    // The icon it shows: none for a plain question, else the desktop's dialog icon of the style.
    enum class Style { question, information, warning };
    struct Button {
        QString text;
        Role role;
        friend bool operator==(const Button&, const Button&) = default;
    };

    Kind kind;
    QString title;
    QString message;
    std::vector<Button> buttons;

    Style style() const
    {
        switch (kind) {
        case Kind::settingsAlert:
        case Kind::plainHttp:
        case Kind::editingChord:
            return Style::warning;
        case Kind::cleanupComplete:
            return Style::information;
        case Kind::clipboardTrim:
        case Kind::clearHistory:
        case Kind::deleteModel:
        case Kind::cleanAppState:
            break;
        }
        return Style::question;
    }

    // Closed without running a button when the window hides; the others stay up.
    bool closesWithWindow() const { return kind != Kind::clearHistory && kind != Kind::deleteModel; }
};
