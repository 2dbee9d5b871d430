/*
 * Lets a QTextDocument parse the HTML, then walks its blocks and their text fragments, taking the
 * foreground colour of those formatted as anchors.
 */
#include "LinkColours.h"

#include <QTextBlock>
#include <QTextDocument>

QList<QColor> linkColours(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QList<QColor> colours;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            // A link whose formatting changes half-way spans several fragments and gives one
            // colour for each.
            if (it.fragment().charFormat().isAnchor())
                colours << it.fragment().charFormat().foreground().color();
        }
    }
    return colours;
}
