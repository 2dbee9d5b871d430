#pragma once

#include <QString>
#include <stdexcept>

// Removes one of the application's own folders and nothing else: the folder must be a real
// directory (not a link) directly inside `base`, compared by canonical paths, and no link inside
// it is followed. A folder that is not there is no error.
namespace OwnFolderRemoval {

class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws Refused, naming the folder and the reason, when the folder is not one it may remove or
// the removal fails.
void remove(const QString& folder, const QString& base);

} // namespace OwnFolderRemoval
