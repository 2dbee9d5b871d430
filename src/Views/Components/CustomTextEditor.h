#pragma once

#include "TextKitTextView.h"

#include <QWidget>
#include <functional>

class QKeyEvent;

// The multi-line prompt field. Its text is bound to the owner's state: the owner pushes every new
// value with setText() and the user's edits come back through textEdited() at once. A handful of
// keys become the owner's callbacks instead of edits; each callback runs on a later turn of the
// main loop, after the edits typed before it, and reads the owner's latest callbacks.
class CustomTextEditor : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onCommit;
        std::function<void()> onUpArrowAtTop;
        std::function<void()> onDownArrowAtBottom;
        // With the key event's timestamp: another handler may have seen the same press.
        std::function<void(ulong eventTimestamp)> onTab;
        std::function<void()> onEscape;
        // May be empty: the key is still swallowed.
        std::function<void()> onCommandDelete;
    };

    // What a key press does: a callback, a line break of our own, or the text view's own handling.
    enum class KeyAction { none, insertLineBreak, commit, upArrowAtTop, downArrowAtBottom, tab, escape, commandDelete };
    // `selectionStart` and `textLength` in UTF-16 units.
    static KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, qsizetype selectionStart, qsizetype textLength);

    explicit CustomTextEditor(QWidget* parent = nullptr);

    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    // Replaces the whole text when it differs from the one shown.
    void setText(const QString& text);
    QString text() const { return m_view->currentText(); }
    TextKitTextView* textView() const { return m_view; }
    bool hasEditorFocus() const;

Q_SIGNALS:
    void textEdited(const QString& text);

private:
    bool handleKey(QKeyEvent* event);
    void insertLineBreak();
    void queue(std::function<void()> Callbacks::*callback);
    void queueTab(ulong eventTimestamp);

    TextKitTextView* m_view;
    Callbacks m_callbacks;
};
