#pragma once

#include <QStringView>
#include <QTextDocument>
#include <QTextOption>

// How a text pane wraps a text. Qt's word-boundary wrapping searches each overlong word again for
// every line it breaks, so a word of tens of thousands of characters (a copied blob, or HTML with
// a comment between each letter) holds the GUI thread for a large part of a second. A word that
// long is broken anywhere in any case, so such texts wrap anywhere from the start.
namespace TextWrapMode {

// Words up to this length keep word-boundary wrapping (laid out in a few milliseconds).
inline constexpr qsizetype longestWrappedWord = 5000;

QTextOption::WrapMode forText(QStringView text);

// Gives `editor` (a QTextEdit or QPlainTextEdit) the mode its next text needs. What it shows now is
// dropped first: a changed mode lays the current document out again, which is the slow case when
// the change is away from wrapping anywhere.
template <typename Editor>
void prepare(Editor& editor, QStringView nextText)
{
    const QTextOption::WrapMode mode = forText(nextText);
    if (editor.wordWrapMode() == mode)
        return;
    editor.document()->clear();
    editor.setWordWrapMode(mode);
}

} // namespace TextWrapMode
