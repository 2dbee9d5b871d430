#pragma once

#include <QString>
#include <optional>

// One file of a repository's listing on the hub.
struct HubFile {
    QString path;
    std::optional<qint64> size;
    std::optional<qint64> lfsSize;
    QString lfsSha256;
    QString oid;

    // The size of the file's content: the large-file size when there is one.
    std::optional<qint64> contentSize() const { return lfsSize ? lfsSize : size; }
    bool operator==(const HubFile&) const = default;
};
