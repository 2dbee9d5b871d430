#pragma once

#include <QFileDevice>
#include <QString>

// What the app keeps under the user's folders holds what they copied, their prompts, results and
// settings: folders are the user's alone (0700) and files too (0600), whatever the umask and
// whoever made them first. Links are never followed below a folder's top, so a link placed inside
// cannot point a change of mode elsewhere.
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
inline constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the folder with its parents and gives it, and each folder between it and `top`, the
// user's mode. False when there is no folder afterwards.
bool makeFolder(const QString& path, const QString& top);
// The user's mode for a folder or file that exists and is not a link.
void restrictPath(const QString& path);
// The user's modes for the folder and everything below it.
void restrictTree(const QString& top);
// restrictTree for each of the app's own folders (data, cache, configuration).
void restrictAppFolders();

} // namespace PrivateFiles
