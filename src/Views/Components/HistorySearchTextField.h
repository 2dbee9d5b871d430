#pragma once

#include <QLineEdit>

// The one-line search field above the history list: no frame, no background, a small monospaced
// font. Its text and focus follow the owner's state, and it lets the owner drive the list: Up and
// Down (with Shift) and Return (with Alt) are reported instead of edited, each on the next turn.
// Typing writes the text back at once, so the owner's text is current before any report runs.
class HistorySearchTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit HistorySearchTextField(const QString& placeholder, QWidget* parent = nullptr);

    // The owner's text: replaces the field's when it differs; the caret goes to the end while the
    // focus binding is on.
    void setBoundText(const QString& text);
    // The owner's focus binding. Turning it on, or keeping it on while the field is not being
    // edited, takes the focus now and once more on the next turn, the caret at the end.
    void setFocusBinding(bool focused);
    bool isBeingEdited() const { return hasFocus(); }

Q_SIGNALS:
    // The user changed the text; sent at once.
    void textEditedByUser(const QString& text);
    void moveUpRequested(bool extending);
    void moveDownRequested(bool extending);
    void submitRequested(bool optionHeld);
    // Editing began or ended: first the focus binding's new value, then the editing report, both
    // on the next turn.
    void focusBindingChanged(bool focused);
    void editingChanged(bool editing);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A clear background and the secondary text colour of the current palette.
    void applyColours();
    void focusAndMoveCaretToEnd();
    void reportEditing(bool editing);
    void queue(std::function<void()> work);

    bool m_focusBinding = false;
    bool m_wasFocused = false;
    bool m_applyingColours = false;
};
