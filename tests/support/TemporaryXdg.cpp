/*
 * Redirects three environment variables to folders inside one temporary directory and puts them
 * back on destruction.
 */
#include "TemporaryXdg.h"

#include <QDir>

namespace {
// The two arrays pair up by index, and the path getters below repeat the folder names, so a change
// to one needs the others.
constexpr std::array<const char*, 3> variables { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME" };
constexpr std::array<const char*, 3> folders { "data", "cache", "config" };
}

TemporaryXdg::TemporaryXdg()
{
    for (size_t i = 0; i < variables.size(); ++i) {
        // qgetenv gives an empty value both for an unset variable and for an empty one; the flag
        // tells them apart when restoring.
        m_wasSet[i] = qEnvironmentVariableIsSet(variables[i]);
        m_previous[i] = qgetenv(variables[i]);
        const QString folder = m_dir.path() + QLatin1Char('/') + QLatin1String(folders[i]);
        QDir().mkpath(folder);
        qputenv(variables[i], folder.toUtf8());
    }
}

TemporaryXdg::~TemporaryXdg()
{
    for (size_t i = 0; i < variables.size(); ++i) {
        if (m_wasSet[i])
            qputenv(variables[i], m_previous[i]);
        else
            qunsetenv(variables[i]);
    }
}

QString TemporaryXdg::dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
QString TemporaryXdg::cacheHome() const { return m_dir.path() + QStringLiteral("/cache"); }
QString TemporaryXdg::configHome() const { return m_dir.path() + QStringLiteral("/config"); }
