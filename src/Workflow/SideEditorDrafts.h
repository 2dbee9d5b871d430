#pragma once

#include "ClipboardSelectionKey.h"
#include "TextRange.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The side panel of the detail column and the drafts of its three text editors: an entry's note,
// an entry's text and the result. Writing a draft back is the owner's; this holds what is being
// edited, where, and the caret. Main thread only.
class SideEditorDrafts : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString noteDraftText READ noteDraftText WRITE setNoteDraftText NOTIFY noteDraftTextChanged)
    Q_PROPERTY(std::optional<int> noteDraftIndex READ noteDraftIndex NOTIFY noteDraftIndexChanged)
    Q_PROPERTY(QString clipboardEditorDraftText READ clipboardEditorDraftText WRITE setClipboardEditorDraftText NOTIFY clipboardEditorDraftTextChanged)
    Q_PROPERTY(std::optional<int> clipboardEditorIndex READ clipboardEditorIndex NOTIFY clipboardEditorIndexChanged)
    Q_PROPERTY(QString updatedResultDraftText READ updatedResultDraftText WRITE setUpdatedResultDraftText NOTIFY updatedResultDraftTextChanged)
    Q_PROPERTY(TextRange selectionRange READ selectionRange WRITE setSelectionRange NOTIFY selectionRangeChanged)

public:
    // The last three are the text side editors.
    enum class Mode { detail, note, clipboardEditor, updatedResult };
    Q_ENUM(Mode)

    // The result versions an edit of the result belongs to.
    struct ResultBase {
        std::optional<ClipboardSelectionKey> owner;
        QStringList versions;
        int versionIndex = 0;
    };

    explicit SideEditorDrafts(QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode value);
    bool isTextEditorOpen() const { return m_mode != Mode::detail; }
    const QString& noteDraftText() const { return m_noteDraftText; }
    void setNoteDraftText(const QString& value);
    std::optional<int> noteDraftIndex() const { return m_noteDraftIndex; }
    const QString& clipboardEditorDraftText() const { return m_clipboardEditorDraftText; }
    void setClipboardEditorDraftText(const QString& value);
    std::optional<int> clipboardEditorIndex() const { return m_clipboardEditorIndex; }
    const QString& updatedResultDraftText() const { return m_updatedResultDraftText; }
    void setUpdatedResultDraftText(const QString& value);
    const ResultBase& resultBase() const { return m_resultBase; }
    // The open editor's selection, as its view reports it.
    TextRange selectionRange() const { return m_selectionRange; }
    void setSelectionRange(TextRange value);

    // The draft of a text side editor; empty for the detail mode, where setting it does nothing.
    QString draftText(Mode mode) const;
    void setDraftText(Mode mode, const QString& text);
    bool canSave() const;
    // Puts a text into the draft of `mode` at a UTF-16 range when that editor is open; the caret
    // after it, none otherwise.
    std::optional<TextRange> insert(Mode mode, const std::optional<QString>& text, TextRange range);

    // Each editor opens on its text with the caret at the end; closing drops the draft.
    void openNote(int index, const QString& text);
    void closeNote();
    void openClipboardEditor(int index, const QString& text);
    void closeClipboardEditor();
    void openResult(ResultBase base, const QString& text);
    void closeResult();
    // The editors follow their entries to new indices (`follow` gives none for an entry that is
    // gone, and then the editor closes).
    void followEntries(const std::function<std::optional<int>(int)>& follow);

Q_SIGNALS:
    void modeChanged();
    void noteDraftTextChanged();
    void noteDraftIndexChanged();
    void clipboardEditorDraftTextChanged();
    void clipboardEditorIndexChanged();
    void updatedResultDraftTextChanged();
    void selectionRangeChanged();

private:
    void setNoteDraftIndex(std::optional<int> value);
    void setClipboardEditorIndex(std::optional<int> value);
    void open(Mode mode, const QString& text);
    void close();

    Mode m_mode = Mode::detail;
    QString m_noteDraftText;
    std::optional<int> m_noteDraftIndex;
    QString m_clipboardEditorDraftText;
    std::optional<int> m_clipboardEditorIndex;
    QString m_updatedResultDraftText;
    ResultBase m_resultBase;
    TextRange m_selectionRange;
};
