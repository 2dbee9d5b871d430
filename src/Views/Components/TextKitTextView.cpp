/*
 * Keeps two editors in one stack behind a single configuration and moves text, selection and focus
 * both ways. Downwards, apply() stores the configuration, then sets up the editors, the content,
 * the selection and the focus, in that order. Upwards, editor signals and filtered events are
 * compared with the stored configuration, which is updated before the owner is told, so an owner
 * echoing the value back changes nothing. One flag silences editor signals while the code itself
 * replaces the content; another holds off content from the owner while an edit is reported. Rich
 * text needs a finished background rendering, whose arrival runs the content step again.
 */
#include "TextKitTextView.h"

#include "Model/AppSettingsStore.h"
#include "Text/Graphemes.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "TextWrapMode.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextEdit>

namespace {

// Both the base colour and the viewport's own fill have to go for the parent's background to show
// through.
void makeTransparent(QAbstractScrollArea* editor)
{
    editor->setFrameShape(QFrame::NoFrame);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
    editor->viewport()->setAutoFillBackground(false);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

template <typename Editor>
void scrollToTop(Editor* editor)
{
    editor->verticalScrollBar()->setValue(0);
    editor->horizontalScrollBar()->setValue(0);
}

} // namespace

// The focus ID is recorded as handled before apply() runs, so the first requestFocus() sees no new
// request. An isFocused already set in the configuration still asks for the focus.
TextKitTextView::TextKitTextView(const Configuration& configuration, QWidget* parent)
    : QWidget(parent)
    , m_lastHandledFocusRequestID(configuration.focusRequestID)
    , m_stack(new QStackedLayout(this))
    , m_plainEditor(new QPlainTextEdit(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    makeTransparent(m_plainEditor);
    // From the start: a view created empty would keep Qt's margin until its first text.
    m_plainEditor->document()->setDocumentMargin(0);
    m_plainEditor->installEventFilter(this);
    m_stack->addWidget(m_plainEditor);
    connect(m_plainEditor, &QPlainTextEdit::textChanged, this, &TextKitTextView::plainTextChanged);
    connect(m_plainEditor, &QPlainTextEdit::cursorPositionChanged, this, &TextKitTextView::publishSelection);
    connect(m_plainEditor, &QPlainTextEdit::selectionChanged, this, &TextKitTextView::publishSelection);
    setFocusProxy(m_plainEditor);
    apply(configuration);
}

void TextKitTextView::apply(const Configuration& configuration)
{
    m_configuration = configuration;
    configure();
    // While an edit is being written back the view holds the newest text: an owner that pushes
    // its state between the text and the selection write-back must not undo the keystroke.
    if (!m_isWritingBack) {
        applyContent();
        applySelection();
    }
    requestFocus();
}

void TextKitTextView::applyFont(const QFont& font)
{
    // The record of what is shown includes the font's family and size, so a change of either makes
    // showRichText() build a new document. The rendering request has no font in it, so the
    // rendering already at hand is used again.
    m_configuration.font = font;
    configure();
    // The rich rendering is made for a font.
    if (isShowingRichText())
        applyContent();
}

QString TextKitTextView::limitedText(const QString& text, const std::optional<qint64>& characterLimit)
{
    if (!characterLimit || *characterLimit < 0)
        return text;
    // Cutting by grapheme cluster keeps a surrogate pair, or a letter and its combining marks, in
    // one piece.
    return Graphemes::prefix(text, qsizetype(*characterLimit));
}

QString TextKitTextView::currentText() const
{
    // m_rendered can be read here because showRichText() fills it before it brings the rich editor
    // to the front.
    return isShowingRichText() ? m_rendered->displayText : m_plainText.text();
}

TextKitTextView::Range TextKitTextView::selection() const
{
    if (isShowingRichText()) {
        const QTextCursor cursor = m_richEditor->textCursor();
        return { cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart() };
    }
    const QTextCursor cursor = m_plainEditor->textCursor();
    // Plain editor positions count in the document's form of the text, so each end is mapped on
    // its own and the length is the difference of the mapped ends. The range always runs forwards,
    // whichever end the caret is at.
    const qsizetype start = m_plainText.textOffset(cursor.selectionStart());
    return { start, m_plainText.textOffset(cursor.selectionEnd()) - start };
}

bool TextKitTextView::isShowingRichText() const
{
    // The rich editor does not exist until rich text is first shown, and afterwards it stays in
    // the stack behind the plain one, so both conditions are needed.
    return m_richEditor && m_stack->currentWidget() == m_richEditor;
}

QAbstractScrollArea* TextKitTextView::editor() const
{
    return isShowingRichText() ? static_cast<QAbstractScrollArea*>(m_richEditor) : m_plainEditor;
}

void TextKitTextView::setEditorName(const QString& name)
{
    // Kept for richEditor(), which may create its editor long after the name was set.
    m_editorName = name;
    m_plainEditor->setAccessibleName(name);
    if (m_richEditor)
        m_richEditor->setAccessibleName(name);
}

QTextDocument* TextKitTextView::document() const
{
    return isShowingRichText() ? m_richEditor->document() : m_plainEditor->document();
}

void TextKitTextView::configure()
{
    configureEditor(m_plainEditor);
    m_plainEditor->setFont(m_configuration.font);
    m_plainEditor->setReadOnly(!m_configuration.isEditable);
    m_plainEditor->setUndoRedoEnabled(m_configuration.allowsUndo);
    Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
    if (m_configuration.isEditable)
        flags = Qt::TextEditorInteraction;
    else if (m_configuration.isSelectable)
        flags = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    // Must follow setReadOnly(), which chooses interaction flags of its own: in the other order a
    // view that is neither editable nor selectable would become selectable again.
    m_plainEditor->setTextInteractionFlags(flags);
    if (m_richEditor) {
        configureEditor(m_richEditor);
        // Without the editing flag the rich editor stays read-only, whatever the configuration
        // says, and keeps only the selection flags.
        m_richEditor->setTextInteractionFlags(flags & ~Qt::TextEditable);
    }
}

void TextKitTextView::configureEditor(QAbstractScrollArea* editor)
{
    editor->setVerticalScrollBarPolicy(m_configuration.autohidesScrollers ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
    // The sum is rounded once: 2.4 and 2.4 give 5, where rounding each first would give 4.
    const int horizontal = qRound(m_configuration.textContainerInset.width() + m_configuration.lineFragmentPadding);
    const int vertical = qRound(m_configuration.textContainerInset.height());
    editor->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

void TextKitTextView::applyContent()
{
    const QString displayText = limitedText(m_configuration.text, m_configuration.characterLimit);
    // showRichText() also declines while the rendering is still on its way, so the plain text
    // below stands in until then.
    if (!m_configuration.isEditable && m_configuration.richText && showRichText(displayText))
        return;
    showPlainText(displayText);
}

bool TextKitTextView::showRichText(const QString& displayText)
{
    const RenderedRichText wanted { displayText, *m_configuration.richText, m_configuration.characterLimit,
                                    m_configuration.richTextMaximumFontSize, m_configuration.font.family(),
                                    m_configuration.font.pointSizeF() };
    // apply() may come often with nothing new for the text; leaving the document alone keeps its
    // scroll position and selection.
    if (isShowingRichText() && m_rendered == wanted)
        return true;
    if (!AppSettingsStore::shared().richTextSupportEnabled())
        return false;
    // Takes the uncut text along with the limit, and leaves out the font, on which the rendering
    // does not depend.
    const RichTextRequest request { m_configuration.text, *m_configuration.richText, m_configuration.characterLimit,
                                    m_configuration.richTextMaximumFontSize };
    if (!m_richRendering || !(m_richRendering->request == request)) {
        requestRichRendering(request);
        return false;
    }
    const std::optional<AttributedString>& rendering = m_richRendering->rendering;
    // A rendering without a result stays stored with its request, so it is not started again on
    // the next apply(). The strings must match because selection offsets go into the rich document
    // unmapped.
    if (!rendering || rendering->string() != displayText)
        return false;

    m_rendered = wanted;
    // Installing a document resets the cursor, and publishSelection() would report that to the
    // owner as the user's change.
    m_isApplyingProgrammaticText = true;
    QTextEdit* editor = richEditor();
    TextWrapMode::prepare(*editor, displayText);
    std::unique_ptr<QTextDocument> document = rendering->toDocument();
    document->setDocumentMargin(0);
    document->setParent(editor);
    // The document a child of the editor before it is deleted by the editor.
    editor->setDocument(document.release());
    m_stack->setCurrentWidget(editor);
    setFocusProxy(editor);
    if (m_configuration.scrollToTopOnTextChange)
        scrollToTop(editor);
    m_isApplyingProgrammaticText = false;
    return true;
}

void TextKitTextView::requestRichRendering(const RichTextRequest& request)
{
    // While a rendering is under way, every apply() with the same content arrives here again.
    if (m_requestedRendering == request)
        return;
    m_requestedRendering = request;
    m_background.start(
        [request] {
            // Works on a copy of the request and touches nothing of the view, since it runs off
            // the GUI thread.
            return request.richText.rendered(request.text, request.characterLimit, request.richTextMaximumFontSize);
        },
        [this, request](const std::optional<AttributedString>& rendering) {
            m_requestedRendering.reset();
            m_richRendering = RichTextRendering { request, rendering };
            // The view may have become editable or been given another text meanwhile, so the
            // result goes through the usual choice, which passes over a rendering made for a
            // different request.
            applyContent();
            // A newly installed document has its cursor at the start, so the bound selection is
            // put in again.
            applySelection();
        });
}

void TextKitTextView::showPlainText(const QString& displayText)
{
    m_rendered.reset();
    m_stack->setCurrentWidget(m_plainEditor);
    setFocusProxy(m_plainEditor);
    // Setting the same text again would lose the caret, the scroll position and the undo history.
    // The document is compared as well as the map, because it may hold an edit the map has not
    // taken in.
    if (m_plainText.text() == displayText && m_plainEditor->document()->toRawText() == m_plainText.rawText())
        return;
    // Read before the map is replaced, as selection() converts through the map of the old text.
    // The stack has already been switched, so this is the plain editor's selection.
    const Range previous = selection();
    m_isApplyingProgrammaticText = true;
    m_plainText = PlainTextDocumentMap(displayText);
    TextWrapMode::prepare(*m_plainEditor, displayText);
    m_plainEditor->setPlainText(displayText);
    m_plainEditor->document()->setDocumentMargin(0);
    const qsizetype length = displayText.size();
    // Keeps the old selection as far as the new text reaches: location 8 and length 5 in a text of
    // 10 become 8 and 2, and in a text of 5 they become 5 and 0.
    const qsizetype location = std::min(previous.location, length);
    setSelection({ location, std::min(previous.length, length - location) });
    if (m_configuration.scrollToTopOnTextChange)
        scrollToTop(m_plainEditor);
    m_isApplyingProgrammaticText = false;
}

void TextKitTextView::applySelection()
{
    if (!m_configuration.selectedRange)
        return;
    const qsizetype length = currentText().size();
    const qsizetype location = std::min(m_configuration.selectedRange->location, length);
    const Range wanted { location, std::min(m_configuration.selectedRange->length, length - location) };
    // Without this, each apply() would scroll the view back to the caret.
    if (wanted == selection())
        return;
    // Editor signals are live here, so a clamped range goes back to the owner: a bound location 20
    // and length 5 in a text of 10 moves the caret to 10, and publishSelection() reports 10 and 0.
    setSelection(wanted);
    if (isShowingRichText())
        m_richEditor->ensureCursorVisible();
    else
        m_plainEditor->ensureCursorVisible();
}

// Expects a range inside the shown text; the callers clamp it. The anchor goes to the start and
// the caret to the end.
void TextKitTextView::setSelection(const Range& range)
{
    // This cursor is separate from the editor's, which does not move until setTextCursor().
    QTextCursor cursor(document());
    const bool rich = isShowingRichText();
    cursor.setPosition(int(rich ? range.location : m_plainText.documentPosition(range.location)));
    const qsizetype end = range.location + range.length;
    cursor.setPosition(int(rich ? end : m_plainText.documentPosition(end)), QTextCursor::KeepAnchor);
    if (rich)
        m_richEditor->setTextCursor(cursor);
    else
        m_plainEditor->setTextCursor(cursor);
}

void TextKitTextView::requestFocus()
{
    const bool isNewRequest = m_configuration.focusRequestID != m_lastHandledFocusRequestID;
    // Marked as handled at once, so applying the same ID again does not move the caret a second
    // time.
    m_lastHandledFocusRequestID = m_configuration.focusRequestID;
    if (!isNewRequest && !m_configuration.isFocused)
        return;
    const bool moveCursorToEnd = m_configuration.moveCursorToEndOnFocusRequest;
    // Runs from the scheduler, by which time the view may be gone, hence the guarded pointer. The
    // two flags are copied, so a configuration applied in between does not alter this request.
    Platform::mainScheduler().post([view = QPointer(this), isNewRequest, moveCursorToEnd] {
        if (view)
            view->handleFocusRequest(isNewRequest, moveCursorToEnd);
    });
}

void TextKitTextView::handleFocusRequest(bool isNewRequest, bool moveCursorToEnd)
{
    if (!editor()->hasFocus())
        editor()->setFocus(Qt::OtherFocusReason);
    // A focus that is merely bound leaves the caret where the user had it; only a new request may
    // move it.
    if (!isNewRequest || !moveCursorToEnd)
        return;
    const qsizetype end = currentText().size();
    setSelection({ end, 0 });
    // If the caret was at the end already, the editor sends no signal, and a differing bound range
    // is still brought into line here.
    publishSelection();
    if (isShowingRichText())
        m_richEditor->ensureCursorVisible();
    else
        m_plainEditor->ensureCursorVisible();
}

QTextEdit* TextKitTextView::richEditor()
{
    if (!m_richEditor) {
        m_richEditor = new QTextEdit(this);
        m_richEditor->setReadOnly(true);
        m_richEditor->setAccessibleName(m_editorName);
        makeTransparent(m_richEditor);
        m_richEditor->installEventFilter(this);
        m_stack->addWidget(m_richEditor);
        connect(m_richEditor, &QTextEdit::cursorPositionChanged, this, &TextKitTextView::publishSelection);
        connect(m_richEditor, &QTextEdit::selectionChanged, this, &TextKitTextView::publishSelection);
        // Earlier configure() calls passed over this editor because it did not exist, so it
        // catches up on margins, scroll bars and interaction flags.
        configure();
    }
    return m_richEditor;
}

void TextKitTextView::plainTextChanged()
{
    if (m_isApplyingProgrammaticText || !m_configuration.isEditable)
        return;
    m_plainText.documentEdited(m_plainEditor->document()->toRawText());
    // Covers both signals below: an owner that calls apply() from either has its configuration
    // stored, but the editor's content is left alone until the flag is cleared.
    m_isWritingBack = true;
    if (m_plainText.text() != m_configuration.text) {
        m_configuration.text = m_plainText.text();
        Q_EMIT textEdited(m_plainText.text());
    }
    publishSelection();
    m_isWritingBack = false;
    // Now shows what the owner answered with, or the text cut to the limit. If the editor already
    // holds that text, showPlainText() returns early and the caret and undo history survive.
    applyContent();
    applySelection();
}

void TextKitTextView::publishSelection()
{
    if (m_isApplyingProgrammaticText || !m_configuration.selectedRange)
        return;
    // A caret moved by an edit not yet taken in is published with that edit.
    if (!isShowingRichText() && m_plainEditor->document()->toRawText() != m_plainText.rawText())
        return;
    const Range current = selection();
    // One user action can raise both the cursor and the selection signal; the second finds the
    // range already stored and stops here.
    if (current == *m_configuration.selectedRange)
        return;
    m_configuration.selectedRange = current;
    Q_EMIT selectionEdited(current);
}

bool TextKitTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_plainEditor && watched != m_richEditor)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // A true result keeps the key from the editor.
        return routeKey(static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        const bool focused = event->type() == QEvent::FocusIn;
        if (focused != m_configuration.isFocused) {
            // Stored before the signal, so an owner that applies its state from the slot meets the
            // current value.
            m_configuration.isFocused = focused;
            Q_EMIT focusEdited(focused);
        }
        if (focused)
            publishSelection();
        // The editor still has to handle the focus change itself.
        return false;
    }
    default:
        return false;
    }
}

bool TextKitTextView::routeKey(QKeyEvent* event)
{
    // Comes before the Escape handler, so it can consume Escape too. An Escape that neither
    // handler takes goes on to the editor.
    if (m_configuration.onKeyDown && m_configuration.onKeyDown(event))
        return true;
    if (event->key() == Qt::Key_Escape && m_configuration.onEscape) {
        m_configuration.onEscape();
        return true;
    }
    return false;
}
