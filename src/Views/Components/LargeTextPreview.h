#pragma once

#include "TextKitTextView.h"

// A long text, possibly with its rich flavours, shown read-only but selectable in a scrolling text
// view that goes back to the top whenever the text is replaced. Rich text shows only while the
// setting "richTextSupportEnabled" is on; switching it redraws the preview.
class LargeTextPreview : public TextKitTextView {
    Q_OBJECT
public:
    // The system's fixed-pitch font at the general font's size.
    static QFont defaultFont();

    struct Content {
        QString text;
        std::optional<ClipboardRichText> richText;
        std::optional<qint64> characterLimit;
        std::optional<double> richTextMaximumFontSize = 40.0;
    };

    explicit LargeTextPreview(const Content& content, QWidget* parent = nullptr);

    void show(const Content& content);
    static TextKitTextView::Configuration configurationFor(const Content& content, bool richTextSupportEnabled);

private:
    Content m_content;
};
