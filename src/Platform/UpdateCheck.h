#pragma once

#include <QString>
#include <QUrl>

// The answer of one look at the update feed.
struct UpdateCheck {
    enum class Outcome { upToDate, found, failed };

    Outcome outcome = Outcome::failed;
    // With `found`: the newer version, the text to show for it and the page to download it from.
    QString version;
    QString displayVersion;
    QUrl downloadPage;
    // With `failed`: what went wrong, in a sentence.
    QString error;

    // The text to show for the version: its display text, else the version itself.
    QString shownVersion() const { return displayVersion.isEmpty() ? version : displayVersion; }
};
