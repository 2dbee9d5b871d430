#pragma once

#include <QString>
#include <QStringList>

// The command line: `quorvel [URL…]`, `quorvel --fix-text [-]` (the text from the PRIMARY
// selection, or from standard input with "-"), `quorvel --version`, `quorvel --help`. URLs are kept
// as typed.
struct AppArguments {
    enum class TextSource { none, primarySelection, standardInput };

    bool version = false;
    bool help = false;
    TextSource fixTextSource = TextSource::none;
    QStringList urls;
    // Set when the command line is not understood.
    QString error;

    // `arguments` without the program's name.
    static AppArguments parse(const QStringList& arguments);
    static QString usage();
};
