#pragma once

#include "Views/Components/TextKitTextView.h"
#include "Workflow/TextRange.h"

#include <QWidget>
#include <functional>

// The plain-text editor of the side panels (a note, an entry's text, the current result): the
// draft with its focus and selection bound to the owner. Ctrl+Return or Ctrl+Enter commits,
// Escape cancels, and Return alone breaks the line.
class TextSideEditor : public QWidget {
    Q_OBJECT
public:
    struct Configuration {
        QString text;
        bool isFocused = false;
        TextRange selectionRange;
        int focusRequestID = 0;
        bool moveCursorToEndOnFocusRequest = true;
        qreal fontSize = 13;
        std::function<void()> onCommit;
        std::function<void()> onEscape;
    };

    enum class KeyAction { commit, cancel, passOn };
    // What a key press does in the editor.
    static KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers);

    explicit TextSideEditor(const Configuration& configuration, QWidget* parent = nullptr);

    // Takes the owner's newest values.
    void apply(const Configuration& configuration);
    TextKitTextView* textView() const { return m_textView; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void focusEdited(bool isFocused);
    void selectionEdited(TextRange range);

private:
    TextKitTextView::Configuration textViewConfiguration() const;
    bool filterKey(QKeyEvent* event) const;

    Configuration m_configuration;
    TextKitTextView* m_textView;
};
