#pragma once

#include <QString>
#include <vector>

// A plain text as a QTextDocument holds it. Qt turns every line break ("\r\n", "\r", "\n", U+2029,
// and the frame marks U+FDD0, U+FDD1) into one block separator (U+2029 in the raw text), so
// document positions drift from the text's UTF-16 offsets by one per "\r\n", and reading the
// document back would lose the breaks' forms. The map keeps each break's form: a text that was not
// edited comes back byte-identical, and after an edit the breaks outside the edited stretch keep
// theirs (new breaks are "\n").
class PlainTextDocumentMap {
public:
    PlainTextDocumentMap() = default;
    explicit PlainTextDocumentMap(const QString& text);

    // The text in its own form.
    const QString& text() const { return m_text; }
    // The document's raw text for it (QTextDocument::toRawText()).
    const QString& rawText() const { return m_raw; }

    qsizetype documentPosition(qsizetype textOffset) const;
    qsizetype textOffset(qsizetype documentPosition) const;

    // Takes the document's raw text after the user edited it.
    void documentEdited(const QString& raw);

private:
    void rebuildText();

    QString m_text;
    QString m_raw;
    // The form of each block separator of the raw text, in order.
    std::vector<QString> m_breaks;
    // The document positions of the separators that stand for "\r\n".
    std::vector<qsizetype> m_pairPositions;
};
