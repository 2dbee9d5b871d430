#pragma once

#include <QSet>
#include <QString>

// What identifies a model to download and load: its hub repository, the revision and the texts
// that end a reply besides the model's own end-of-sequence token.
struct ModelConfiguration {
    QString id;
    QString revision = QStringLiteral("main");
    // Each text is looked up in the model's vocabulary and stops generation when that one token
    // is produced; a text that is not a single token of the vocabulary stops nothing. They are
    // never matched as strings inside the reply.
    QSet<QString> extraEOSTokens;

    bool operator==(const ModelConfiguration&) const = default;
};
