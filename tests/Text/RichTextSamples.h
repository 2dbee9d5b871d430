#pragma once

#include "Text/AttributedString.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

// Shared by the RTF and HTML tests: fixture files, formats built the way the RTF reader builds
// them, random attributed strings and a byte mutator for the fuzz-style tests.
namespace RichTextSamples {

QByteArray fixture(const QString& name);

struct Style {
    QString family = QString();
    double size = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    QColor foreground = QColor();
    QColor background = QColor();
};
QTextCharFormat format(const Style& style);

AttributedString randomText(QRandomGenerator& random);
QByteArray mutated(const QByteArray& data, QRandomGenerator& random);

} // namespace RichTextSamples
