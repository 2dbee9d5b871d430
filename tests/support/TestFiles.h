#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes; empty when it can't be read.
QByteArray readFile(const QString& path);
// Writes the bytes in place of the file's content, making its folder first; fails the test when
// the file can't be opened.
void writeFile(const QString& path, const QByteArray& bytes);
