#pragma once

#include <QPixmap>
#include <QString>
#include <optional>
#include <vector>

// What a question or a note shows: its style, texts, buttons and optional extras. Every text is shown
// as typed (plain text), so outside text such as window titles can never turn into markup.
struct DialogRequest {
    // Plain: no icon, for a question that only asks.
    enum class Style { informational, warning, critical, plain };
    // Default: Return picks it. Cancel: Escape and closing the window pick it. Default cancel: both
    // pick it, the safe answer where the other one destroys something. Destructive: the action
    // deletes something; it never takes Return.
    enum class ButtonRole { normal, defaultAction, cancel, defaultCancel, destructive };
    // Question: keys typed before it could be read answer nothing but "cancel"; its texts in a wide
    // column beside a large icon. Message box: the desktop's message box, a window just big enough
    // for its texts, the style's icon, keys taken at once: the app's notes and alerts.
    enum class Look { question, messageBox };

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
    // Replaces the app's name as the window's title.
    std::optional<QString> windowTitle;
    // Names the window among the app's windows.
    QString objectName;
    // Not modal: a note that leaves every window usable while it is up.
    bool modal = true;
    Look look = Look::question;
    // Replaces the look's narrowest text column, in pixels.
    std::optional<int> textMinimumWidth;

    // The button Escape picks: the cancel button, else the last one.
    int cancelButtonIndex() const;
};

// Which button ended the question, and the checkbox's state then (false without a checkbox).
struct DialogAnswer {
    int buttonIndex = 0;
    bool checkboxChecked = false;
    friend bool operator==(const DialogAnswer&, const DialogAnswer&) = default;
};
