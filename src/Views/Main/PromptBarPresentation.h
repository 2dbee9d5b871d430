#pragma once

#include <QString>

// What the prompt bar's primary button shows and does; pure functions of the view model's state.
namespace PromptBarPresentation {

enum class Control { stop, send, splitPaste, paste };

struct Primary {
    Control control;
    // The capsule's title; empty for Stop.
    QString title;
    // The tooltip of the button, or of the split button's main part.
    QString toolTip;

    friend bool operator==(const Primary&, const Primary&) = default;
};

// A prompt of blanks is not empty: it shows Send.
Primary primary(bool isProcessing, const QString& inputText, bool richTextSupportEnabled);

enum class Action { stop, submit, paste };
Action primaryAction(bool isProcessing, const QString& inputText);

inline constexpr const char* pasteWithFormattingTitle = "Paste with Formatting    \u21A9";
inline constexpr const char* pasteAsPlainTextTitle = "Paste as Plain Text    Alt+Enter";

} // namespace PromptBarPresentation
