#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

// Opening a file that a record or another program named. Only a regular file is opened: a pipe
// would block the open until someone writes to it, and a device such as /dev/zero never ends.
// Nothing here waits on another program. Safe on any thread.
namespace RegularFile {

enum class Links { follow, refuse };

// The file open for reading; none when it is missing, unreadable or not a regular file, and then
// `whyNot`, when given, says which.
std::unique_ptr<QFile> open(const QString& path, Links links, QString* whyNot = nullptr);
// The whole file when it has at most `maxBytes`; none otherwise, with `whyNot` as for open().
std::optional<QByteArray> read(const QString& path, qint64 maxBytes, Links links, QString* whyNot = nullptr);

} // namespace RegularFile
