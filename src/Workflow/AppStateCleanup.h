#pragma once

#include <QCoroTask>
#include <stdexcept>

// Removes what Quorvel keeps on this computer, before uninstalling it or for a fresh start: the
// API keys, both histories with their images, the settings, the autostart entry, the downloaded
// models and Quorvel's own folders. Stops at the first step that fails; nothing is rolled back.
namespace AppStateCleanup {

// A failed step, with a message fit to be shown.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws Failure.
QCoro::Task<> run();

} // namespace AppStateCleanup
