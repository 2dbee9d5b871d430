#pragma once

#include <QString>

// The user's base folders, as the XDG base-directory rules define them. Each honours its
// environment variable when it holds an absolute path, so tests can point them at temporary folders.
class Directories {
public:
    static QString dataHome();    // $XDG_DATA_HOME or ~/.local/share
    static QString cacheHome();   // $XDG_CACHE_HOME or ~/.cache
    static QString configHome();  // $XDG_CONFIG_HOME or ~/.config
    static QString tempFolder();

    // The application's own folder below each base: "<base>/Quorvel".
    static QString appDataFolder();
    static QString appCacheFolder();
    static QString appConfigFolder();

    // The app's own read-only data, installed with it ("<prefix>/share/quorvel" beside
    // "<prefix>/bin/quorvel"): found from the running binary, so a moved install finds its own.
    static QString installedDataFolder();

    static constexpr const char* appFolderName = "Quorvel";
};
