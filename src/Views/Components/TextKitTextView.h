#pragma once

#include "BackgroundRendering.h"
#include "Model/ClipboardRichText.h"
#include "PlainTextDocumentMap.h"

#include <QFont>
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractScrollArea;
class QKeyEvent;
class QPlainTextEdit;
class QStackedLayout;
class QTextDocument;
class QTextEdit;

// One text view in two roles: a read-only preview that may show a text's rich flavours cut to a
// number of characters, or an editable plain-text editor bound to its owner's state. The owner
// describes it with a Configuration and hands every new one to apply(); the user's changes come
// back through the signals, at once, and only when they differ from the owner's latest values.
// Plain text shows in a QPlainTextEdit (laid out lazily), rich text in a read-only QTextEdit. Rich
// text is rendered off the GUI thread (BackgroundRendering): the plain text shows until it is ready.
// Positions are UTF-16 offsets into the bound text; character limits count grapheme clusters.
class TextKitTextView : public QWidget {
    Q_OBJECT
public:
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;

        friend bool operator==(const Range&, const Range&) = default;
    };

    struct Configuration {
        QString text;
        bool isFocused = false;
        // Absent: the selection is not bound.
        std::optional<Range> selectedRange;
        // A value other than the last one handled asks for keyboard focus.
        qint64 focusRequestID = 0;
        bool moveCursorToEndOnFocusRequest = false;
        // Shown only while the view is not editable.
        std::optional<ClipboardRichText> richText;
        // Absent or negative: no limit.
        std::optional<qint64> characterLimit;
        std::optional<double> richTextMaximumFontSize;
        QFont font;
        bool isEditable = false;
        bool isSelectable = true;
        bool allowsUndo = false;
        QSizeF textContainerInset;
        double lineFragmentPadding = 0;
        bool autohidesScrollers = true;
        bool scrollToTopOnTextChange = false;
        std::function<void()> onEscape;
        // Sees every key press first; true consumes it.
        std::function<bool(QKeyEvent*)> onKeyDown;
    };

    // A focus request present at creation is not acted on.
    explicit TextKitTextView(const Configuration& configuration, QWidget* parent = nullptr);

    void apply(const Configuration& configuration);
    // Shows the text in `font` from now on, keeping its place and selection.
    void applyFont(const QFont& font);
    const Configuration& configuration() const { return m_configuration; }

    // The text as shown, in the bound text's form, and the selection in it.
    QString currentText() const;
    Range selection() const;
    bool isShowingRichText() const;
    // The editor in use and its document.
    QAbstractScrollArea* editor() const;
    // What a screen reader calls the text, whichever editor shows it.
    void setEditorName(const QString& name);
    QTextDocument* document() const;

    // The first `characterLimit` characters of the text; the whole text without a limit.
    static QString limitedText(const QString& text, const std::optional<qint64>& characterLimit);

Q_SIGNALS:
    void textEdited(const QString& text);
    void focusEdited(bool isFocused);
    void selectionEdited(TextKitTextView::Range range);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RenderedRichText {
        QString displayText;
        ClipboardRichText richText;
        std::optional<qint64> characterLimit;
        std::optional<double> richTextMaximumFontSize;
        QString fontName;
        double fontSize = 0;

        friend bool operator==(const RenderedRichText&, const RenderedRichText&) = default;
    };

    // What a rich rendering is made of, and what it gave.
    struct RichTextRequest {
        QString text;
        ClipboardRichText richText;
        std::optional<qint64> characterLimit;
        std::optional<double> richTextMaximumFontSize;

        friend bool operator==(const RichTextRequest&, const RichTextRequest&) = default;
    };
    struct RichTextRendering {
        RichTextRequest request;
        std::optional<AttributedString> rendering;
    };

    void configure();
    void configureEditor(QAbstractScrollArea* editor);
    void applyContent();
    bool showRichText(const QString& displayText);
    // Starts rendering unless that rendering is under way; the content is applied again when it is ready.
    void requestRichRendering(const RichTextRequest& request);
    void showPlainText(const QString& displayText);
    void applySelection();
    void requestFocus();
    void handleFocusRequest(bool isNewRequest, bool moveCursorToEnd);
    void setSelection(const Range& range);
    QTextEdit* richEditor();

    void plainTextChanged();
    void publishSelection();
    bool routeKey(QKeyEvent* event);

    Configuration m_configuration;
    qint64 m_lastHandledFocusRequestID = 0;
    bool m_isApplyingProgrammaticText = false;
    bool m_isWritingBack = false;
    std::optional<RenderedRichText> m_rendered;
    std::optional<RichTextRendering> m_richRendering;
    std::optional<RichTextRequest> m_requestedRendering;
    BackgroundRendering m_background { this };
    PlainTextDocumentMap m_plainText;
    QStackedLayout* m_stack = nullptr;
    QPlainTextEdit* m_plainEditor = nullptr;
    QPointer<QTextEdit> m_richEditor;
    QString m_editorName;
};
