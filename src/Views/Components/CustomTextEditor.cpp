/*
 * Wraps a text view and turns certain key presses into calls to the owner. The view passes its key
 * presses to handleKey(), which lets the static keyAction() classify them; true means the key is
 * used up, false leaves it to the view. Owner callbacks are posted to the main scheduler instead
 * of being run inside the key handler, and are looked up in m_callbacks only when the posted call
 * runs.
 */
#include "CustomTextEditor.h"

#include "PanelFont.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

TextKitTextView::Configuration editorConfiguration()
{
    TextKitTextView::Configuration configuration;
    configuration.isEditable = true;
    configuration.allowsUndo = true;
    configuration.font = QApplication::font();
    return configuration;
}

} // namespace

CustomTextEditor::KeyAction CustomTextEditor::keyAction(int key, Qt::KeyboardModifiers modifiers,
                                                       qsizetype selectionStart, qsizetype textLength)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only Shift and Alt make a line break; Ctrl and the others still commit.
        return (modifiers & (Qt::ShiftModifier | Qt::AltModifier)) ? KeyAction::insertLineBreak : KeyAction::commit;
    case Qt::Key_Up:
        // Being on the first line is not enough: in a text of 7 units, Up at position 2 is still
        // the view's, and only position 0 leaves the field.
        return selectionStart == 0 ? KeyAction::upArrowAtTop : KeyAction::none;
    case Qt::Key_Down:
        // This compares the start of the selection, so a selection from 3 to 7 in a text of 7 does
        // not count as the bottom. In an empty text both arrows leave the field.
        return selectionStart == textLength ? KeyAction::downArrowAtBottom : KeyAction::none;
    // Shift+Tab arrives from Qt as Key_Backtab and so falls through to the default.
    case Qt::Key_Tab:
        return KeyAction::tab;
    case Qt::Key_Escape:
        return KeyAction::escape;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return (modifiers & Qt::ControlModifier) ? KeyAction::commandDelete : KeyAction::none;
    default:
        return KeyAction::none;
    }
}

CustomTextEditor::CustomTextEditor(QWidget* parent)
    : QWidget(parent)
{
    TextKitTextView::Configuration configuration = editorConfiguration();
    configuration.onKeyDown = [this](QKeyEvent* event) { return handleKey(event); };
    m_view = new TextKitTextView(configuration, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    // Tab is the owner's (it may move on to the next control); Shift+Tab goes back as in any form.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(m_view->editor()))
        plain->setTabChangesFocus(true);
    connect(m_view, &TextKitTextView::textEdited, this, &CustomTextEditor::textEdited);
    PanelFont::onChange(this, [this] { m_view->applyFont(QApplication::font()); });
}

void CustomTextEditor::setText(const QString& text)
{
    // An owner that hands an edit straight back arrives here with the text already shown, and the
    // view is left alone.
    if (text == m_view->currentText())
        return;
    // Starts from the view's own configuration so that only the text differs in what is applied.
    TextKitTextView::Configuration configuration = m_view->configuration();
    configuration.text = text;
    m_view->apply(configuration);
}

bool CustomTextEditor::hasEditorFocus() const
{
    return m_view->editor()->hasFocus();
}

bool CustomTextEditor::handleKey(QKeyEvent* event)
{
    const TextKitTextView::Range selection = m_view->selection();
    switch (keyAction(event->key(), event->modifiers(), selection.location, m_view->currentText().size())) {
    case KeyAction::none:
        return false;
    case KeyAction::insertLineBreak:
        insertLineBreak();
        return true;
    case KeyAction::commit:
        queue(&Callbacks::onCommit);
        // The key counts as handled even if the callback is empty, because that is checked only
        // when the posted call runs.
        return true;
    case KeyAction::upArrowAtTop:
        queue(&Callbacks::onUpArrowAtTop);
        return true;
    case KeyAction::downArrowAtBottom:
        queue(&Callbacks::onDownArrowAtBottom);
        return true;
    case KeyAction::tab:
        queueTab(event->timestamp());
        return true;
    case KeyAction::escape:
        queue(&Callbacks::onEscape);
        return true;
    case KeyAction::commandDelete:
        queue(&Callbacks::onCommandDelete);
        return true;
    }
    return false;
}

// Qt's own Shift+Return inserts U+2028; the prompt wants a plain line feed.
void CustomTextEditor::insertLineBreak()
{
    // Like typing, this replaces a selection if there is one.
    if (auto* editor = qobject_cast<QPlainTextEdit*>(m_view->editor()))
        editor->insertPlainText(QStringLiteral("\n"));
}

// Takes a pointer to the member, not a copy of the function, so a setCallbacks() between the key
// press and the call takes effect. The QPointer covers an editor deleted in the meantime.
void CustomTextEditor::queue(std::function<void()> Callbacks::*callback)
{
    Platform::mainScheduler().post([self = QPointer(this), callback] {
        if (self && self->m_callbacks.*callback)
            (self->m_callbacks.*callback)();
    });
}

// The timestamp is passed by value because the key event no longer exists when the posted call
// runs.
void CustomTextEditor::queueTab(ulong eventTimestamp)
{
    Platform::mainScheduler().post([self = QPointer(this), eventTimestamp] {
        if (self && self->m_callbacks.onTab)
            self->m_callbacks.onTab(eventTimestamp);
    });
}
