#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

// Text with character formatting: a string plus contiguous runs of QTextCharFormat. Paragraph and
// line breaks are "\n". Documents from Qt's HTML import are flattened into this form, and views get
// a QTextDocument back from toDocument(). A plain value: copyable and usable on any thread, except
// that toDocument() and fromDocument() belong to the GUI thread.
class AttributedString {
public:
    struct Run {
        qsizetype start;
        qsizetype length;
        QTextCharFormat format;
    };

    AttributedString() = default;
    explicit AttributedString(const QString& text, const QTextCharFormat& format = {});

    // How a document's breaks become text: each one a "\n", or as a browser shows the HTML the
    // document was read from (a line break ending its paragraph adds nothing, a table cell ends its
    // line without an empty one after the table, spaces at a paragraph's end are not shown).
    enum class Layout { asWritten, asHtmlShowsIt };

    static AttributedString fromDocument(const QTextDocument& document, Layout layout = Layout::asWritten);
    std::unique_ptr<QTextDocument> toDocument() const;

    const QString& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Runs in order, covering the whole string; adjacent runs have different formats.
    std::vector<Run> runs() const;
    // The part of the string from start (UTF-16 units), clamped to the string.
    AttributedString substring(qsizetype start, qsizetype length) const;
    void append(const QString& text, const QTextCharFormat& format = {});
    void append(const AttributedString& other);
    // A copy whose every run format is replaced by transform(format).
    AttributedString withFormats(const std::function<QTextCharFormat(const QTextCharFormat&)>& transform) const;

    // The whole contents as RTF.
    std::optional<QByteArray> rtfData() const;
    // The whole contents as an HTML document in UTF-8.
    QByteArray htmlData() const;

    // The attributes the RTF form keeps, read the same way everywhere: the first font family,
    // the size in points (a pixel size counts as points), bold, and the colours of solid brushes
    // (a transparent colour counts as none).
    static QString family(const QTextCharFormat& format);
    static std::optional<double> pointSize(const QTextCharFormat& format);
    static void setPointSize(QTextCharFormat& format, double points);
    static bool isBold(const QTextCharFormat& format);
    static std::optional<QColor> foreground(const QTextCharFormat& format);
    static std::optional<QColor> background(const QTextCharFormat& format);

    friend bool operator==(const AttributedString& a, const AttributedString& b);

private:
    struct Piece {
        qsizetype length;
        QTextCharFormat format;
    };
    void appendPiece(qsizetype length, const QTextCharFormat& format);

    QString m_text;
    std::vector<Piece> m_pieces;
};
