/*
 * Holds what is being edited in the side panel, with one shared mode telling which editor shows.
 * The setters go through store(), so a signal fires just for a real change, once the new value is
 * in place. Opening records the index or result base first, then open() sets draft, caret and mode
 * in that order. Closing clears the index or base and the draft, then close() resets caret and
 * mode.
 */
#include "SideEditorDrafts.h"

#include "DraftInsertion.h"

#include <utility>

namespace {

// Stores `value` and tells whether it changed.
template<typename T>
bool store(T& field, const T& value)
{
    // An equal value emits nothing, so a view that writes back the text it was just told about
    // causes no further round.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

SideEditorDrafts::SideEditorDrafts(QObject* parent)
    : QObject(parent)
{
}

void SideEditorDrafts::setMode(Mode value)
{
    if (store(m_mode, value))
        Q_EMIT modeChanged();
}

void SideEditorDrafts::setNoteDraftText(const QString& value)
{
    if (store(m_noteDraftText, value))
        Q_EMIT noteDraftTextChanged();
}

void SideEditorDrafts::setNoteDraftIndex(std::optional<int> value)
{
    if (store(m_noteDraftIndex, value))
        Q_EMIT noteDraftIndexChanged();
}

void SideEditorDrafts::setClipboardEditorDraftText(const QString& value)
{
    if (store(m_clipboardEditorDraftText, value))
        Q_EMIT clipboardEditorDraftTextChanged();
}

void SideEditorDrafts::setClipboardEditorIndex(std::optional<int> value)
{
    if (store(m_clipboardEditorIndex, value))
        Q_EMIT clipboardEditorIndexChanged();
}

void SideEditorDrafts::setUpdatedResultDraftText(const QString& value)
{
    if (store(m_updatedResultDraftText, value))
        Q_EMIT updatedResultDraftTextChanged();
}

void SideEditorDrafts::setSelectionRange(TextRange value)
{
    if (store(m_selectionRange, value))
        Q_EMIT selectionRangeChanged();
}

QString SideEditorDrafts::draftText(Mode mode) const
{
    switch (mode) {
    case Mode::note:
        return m_noteDraftText;
    case Mode::clipboardEditor:
        return m_clipboardEditorDraftText;
    case Mode::updatedResult:
        return m_updatedResultDraftText;
    case Mode::detail:
        break;
    }
    return {};
}

void SideEditorDrafts::setDraftText(Mode mode, const QString& text)
{
    switch (mode) {
    case Mode::note:
        setNoteDraftText(text);
        break;
    case Mode::clipboardEditor:
        setClipboardEditorDraftText(text);
        break;
    case Mode::updatedResult:
        setUpdatedResultDraftText(text);
        break;
    case Mode::detail:
        break;
    }
}

// An empty note may be saved, but the other two drafts need more than white space: "  " trims to
// nothing and is refused. The entry editor also needs an index to write to.
bool SideEditorDrafts::canSave() const
{
    switch (m_mode) {
    case Mode::detail:
        return false;
    case Mode::note:
        return true;
    case Mode::clipboardEditor:
        return m_clipboardEditorIndex && !m_clipboardEditorDraftText.trimmed().isEmpty();
    case Mode::updatedResult:
        return !m_updatedResultDraftText.trimmed().isEmpty();
    }
    return false;
}

std::optional<TextRange> SideEditorDrafts::insert(Mode mode, const std::optional<QString>& text, TextRange range)
{
    if (m_mode != mode || mode == Mode::detail || !text)
        return std::nullopt;
    // The caret is only returned: m_selectionRange keeps its old value until someone sets it.
    const DraftInsertion insertion = DraftInsertion::insert(draftText(mode), *text, range);
    setDraftText(mode, insertion.draft);
    return insertion.caret;
}

void SideEditorDrafts::open(Mode mode, const QString& text)
{
    setDraftText(mode, text);
    // The caret counts UTF-16 units, so "abc" gives location 3, length 0. The mode comes last, so
    // a slot on modeChanged already reads the new draft and caret.
    setSelectionRange({ text.size(), 0 });
    setMode(mode);
}

void SideEditorDrafts::close()
{
    setSelectionRange({});
    setMode(Mode::detail);
}

void SideEditorDrafts::openNote(int index, const QString& text)
{
    setNoteDraftIndex(index);
    open(Mode::note, text);
}

void SideEditorDrafts::closeNote()
{
    // With the index cleared first, a slot on noteDraftTextChanged finds no entry to which the
    // emptied draft could belong.
    setNoteDraftIndex(std::nullopt);
    setNoteDraftText({});
    close();
}

void SideEditorDrafts::openClipboardEditor(int index, const QString& text)
{
    setClipboardEditorIndex(index);
    open(Mode::clipboardEditor, text);
}

void SideEditorDrafts::closeClipboardEditor()
{
    setClipboardEditorIndex(std::nullopt);
    setClipboardEditorDraftText({});
    close();
}

void SideEditorDrafts::openResult(ResultBase base, const QString& text)
{
    // The base has no signal of its own, so it must be in place before open() emits any.
    m_resultBase = std::move(base);
    open(Mode::updatedResult, text);
}

void SideEditorDrafts::closeResult()
{
    m_resultBase = {};
    setUpdatedResultDraftText({});
    close();
}

void SideEditorDrafts::followEntries(const std::function<std::optional<int>(int)>& follow)
{
    // A draft saved under its old index would land on whichever entry took that index.
    if (const std::optional<int> edited = m_noteDraftIndex) {
        // If follow(2) gives 3, just the index moves and the draft stays as typed. The index was
        // copied beforehand, as both branches change the member.
        if (const std::optional<int> moved = follow(*edited))
            setNoteDraftIndex(moved);
        else
            closeNote();
    }
    if (const std::optional<int> edited = m_clipboardEditorIndex) {
        if (const std::optional<int> moved = follow(*edited))
            setClipboardEditorIndex(moved);
        else
            closeClipboardEditor();
    }
}
