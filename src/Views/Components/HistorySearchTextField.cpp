/*
 * Keeps a line edit in step with its owner's text and focus state and turns some keys into
 * requests. Owner changes arrive through setBoundText() and setFocusBinding(); user edits go out
 * at once, while key and focus reports pass through queue() to the main scheduler. m_focusBinding
 * is written from both sides, so a report that matches it is not sent back.
 */
#include "HistorySearchTextField.h"

#include "GlassStyle.h"
#include "PanelFont.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QKeyEvent>
#include <QPointer>

HistorySearchTextField::HistorySearchTextField(const QString& placeholder, QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("historySearchField"));
    setFrame(false);
    setPlaceholderText(placeholder);
    PanelFont::keepMonospaced(this, 11);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    applyColours();
    // textEdited is silent for setText(), so text set by the owner is not echoed back.
    connect(this, &QLineEdit::textEdited, this, &HistorySearchTextField::textEditedByUser);
}

void HistorySearchTextField::applyColours()
{
    // setPalette() triggers changeEvent() before it returns, and the flag keeps that from calling
    // this method again without end.
    m_applyingColours = true;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, GlassStyle::secondaryColor(colours));
    setPalette(colours);
    m_applyingColours = false;
}

void HistorySearchTextField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applyingColours)
        applyColours();
}

void HistorySearchTextField::setBoundText(const QString& text)
{
    // Setting equal text would still lose the selection, the undo history and the caret's place.
    if (text == this->text())
        return;
    setText(text);
    if (m_focusBinding)
        setCursorPosition(int(this->text().size()));
}

void HistorySearchTextField::setFocusBinding(bool focused)
{
    // Repeating true while the user is typing does nothing, so the caret stays put; going from
    // false to true moves it to the end even if the field already has the focus.
    const bool needsFocus = focused && (!isBeingEdited() || !m_wasFocused);
    // Stored before the focus is taken, so the resulting focus-in report finds the binding already
    // true.
    m_focusBinding = focused;
    m_wasFocused = focused;
    if (!needsFocus)
        return;
    focusAndMoveCaretToEnd();
    // The field may become focusable only after the turn that shows it.
    queue([this] {
        if (!isBeingEdited())
            focusAndMoveCaretToEnd();
    });
}

void HistorySearchTextField::focusAndMoveCaretToEnd()
{
    if (!isBeingEdited())
        setFocus(Qt::OtherFocusReason);
    setCursorPosition(int(text().size()));
}

void HistorySearchTextField::queue(std::function<void()> work)
{
    // The work holds a plain this, so the guarded pointer is checked before it runs.
    Platform::mainScheduler().post([self = QPointer(this), work = std::move(work)] {
        if (self)
            work();
    });
}

void HistorySearchTextField::keyPressEvent(QKeyEvent* event)
{
    // Modifiers are read now because the event no longer exists when the queued work runs.
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Up:
        queue([this, shift] { Q_EMIT moveUpRequested(shift); });
        break;
    case Qt::Key_Down:
        queue([this, shift] { Q_EMIT moveDownRequested(shift); });
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const bool option = event->modifiers().testFlag(Qt::AltModifier);
        queue([this, option] { Q_EMIT submitRequested(option); });
        break;
    }
    default:
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HistorySearchTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    reportEditing(true);
}

void HistorySearchTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    reportEditing(false);
}

void HistorySearchTextField::reportEditing(bool editing)
{
    queue([this, editing] {
        // Compared when the work runs, so a value the owner has set in the meantime counts.
        if (m_focusBinding != editing) {
            m_focusBinding = editing;
            Q_EMIT focusBindingChanged(editing);
        }
    });
    queue([this, editing] { Q_EMIT editingChanged(editing); });
}
