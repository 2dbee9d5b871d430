/*
 * Wraps a text view in a widget that keeps one configuration as its copy of the owner's state.
 * Values from the owner come in through the constructor and apply, are translated by
 * textViewConfiguration and go on to the view. Edits travel back through three handlers that store
 * the new value and then emit it. Key presses arrive at filterKey, which leaves the decision to
 * keyAction.
 */
#include "TextSideEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

TextSideEditor::KeyAction TextSideEditor::keyAction(int key, Qt::KeyboardModifiers modifiers)
{
    // Control is tested on its own, so Ctrl+Shift+Return also commits, while Shift+Return passes
    // on.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return modifiers.testFlag(Qt::ControlModifier) ? KeyAction::commit : KeyAction::passOn;
    if (key == Qt::Key_Escape)
        return KeyAction::cancel;
    return KeyAction::passOn;
}

// m_configuration is declared before m_textView and so is initialised first;
// textViewConfiguration() already reads it while the view is being created.
TextSideEditor::TextSideEditor(const Configuration& configuration, QWidget* parent)
    : QWidget(parent)
    , m_configuration(configuration)
    , m_textView(new TextKitTextView(textViewConfiguration(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    // The copy is updated before the signal goes out. If the owner answers by calling apply, its
    // value is the last one written and is not overwritten by the older text.
    connect(m_textView, &TextKitTextView::textEdited, this, [this](const QString& text) {
        m_configuration.text = text;
        Q_EMIT textEdited(text);
    });
    connect(m_textView, &TextKitTextView::focusEdited, this, [this](bool focused) {
        m_configuration.isFocused = focused;
        Q_EMIT focusEdited(focused);
    });
    connect(m_textView, &TextKitTextView::selectionEdited, this, [this](TextKitTextView::Range range) {
        m_configuration.selectionRange = TextRange { range.location, range.length };
        Q_EMIT selectionEdited(m_configuration.selectionRange);
    });
}

void TextSideEditor::apply(const Configuration& configuration)
{
    m_configuration = configuration;
    m_textView->apply(textViewConfiguration());
}

TextKitTextView::Configuration TextSideEditor::textViewConfiguration() const
{
    TextKitTextView::Configuration view;
    view.text = m_configuration.text;
    view.isFocused = m_configuration.isFocused;
    view.selectedRange = TextKitTextView::Range { m_configuration.selectionRange.location, m_configuration.selectionRange.length };
    view.focusRequestID = m_configuration.focusRequestID;
    view.moveCursorToEndOnFocusRequest = m_configuration.moveCursorToEndOnFocusRequest;
    view.richTextMaximumFontSize = 40;
    // Sizes are given in the panel's logical pixels; Qt's font sizes are typographic points.
    view.font = QApplication::font();
    // A factor of 0.75 turns the default size of 13 into 9.75 points.
    view.font.setPointSizeF(m_configuration.fontSize * 0.75);
    view.isEditable = true;
    view.isSelectable = true;
    view.allowsUndo = true;
    view.textContainerInset = QSizeF(6, 0);
    view.lineFragmentPadding = 0;
    view.autohidesScrollers = false;
    view.scrollToTopOnTextChange = false;
    view.onEscape = m_configuration.onEscape;
    // The callbacks are looked up in m_configuration when a key arrives, so the ones from the
    // latest apply are used.
    view.onKeyDown = [this](QKeyEvent* event) { return filterKey(event); };
    return view;
}

// Commit and cancel return true even when their callback is unset. The checks matter because
// calling an empty std::function throws.
bool TextSideEditor::filterKey(QKeyEvent* event) const
{
    switch (keyAction(event->key(), event->modifiers())) {
    case KeyAction::commit:
        if (m_configuration.onCommit)
            m_configuration.onCommit();
        return true;
    case KeyAction::cancel:
        if (m_configuration.onEscape)
            m_configuration.onEscape();
        return true;
    case KeyAction::passOn:
        return false;
    }
    return false;
}
