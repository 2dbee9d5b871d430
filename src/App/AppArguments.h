#pragma once

#include <QString>
#include <QStringList>

// The command line: `quorvel [URL…]`, `quorvel --fix-text [-]` (the text from the PRIMARY
// selection, or from standard input with "-"), `quorvel --hotkey` (what a press of the global hot
// key does, for desktops where a shortcut of their own runs it), `quorvel --version`,
// `quorvel --help`. URLs are kept as typed; only those the app answers are taken.
struct AppArguments {
    enum class TextSource { none, primarySelection, standardInput };

    bool version = false;
    bool help = false;
    TextSource fixTextSource = TextSource::none;
    bool hotkey = false;
    QStringList urls;
    // Set when the command line is not understood: one line that names the first argument at fault.
    QString error;

    // `arguments` without the program's name.
    static AppArguments parse(const QStringList& arguments);
    static QString usage();
};
