#pragma once

#include <QPixmap>
#include <QString>
#include <optional>
#include <vector>

// What a modal question shows: its style, texts, buttons and optional extras. Every text is shown
// as typed (plain text), so outside text such as window titles can never turn into markup.
struct DialogRequest {
    enum class Style { informational, warning, critical };
    // Default: Return picks it. Cancel: Escape and closing the window pick it. Destructive: the
    // action deletes something; it never takes Return.
    enum class ButtonRole { normal, defaultAction, cancel, destructive };

    struct Button {
        QString title;
        ButtonRole role = ButtonRole::normal;
        bool enabled = true;
    };
    struct Checkbox {
        QString title;
        bool checked = false;
    };

    Style style = Style::informational;
    QString message;
    QString informativeText;
    // In the order given; the answer names a button by its place here.
    std::vector<Button> buttons;
    std::optional<Checkbox> checkbox;
    // A read-only, selectable text under the texts.
    std::optional<QString> accessoryText;
    // Replaces the style's icon.
    std::optional<QPixmap> icon;

    // The button Escape picks: the cancel button, else the last one.
    int cancelButtonIndex() const;
};

// Which button ended the question, and the checkbox's state then (false without a checkbox).
struct DialogAnswer {
    int buttonIndex = 0;
    bool checkboxChecked = false;
    friend bool operator==(const DialogAnswer&, const DialogAnswer&) = default;
};
