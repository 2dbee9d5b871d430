#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <array>

// Points the XDG data, cache and config homes at fresh temporary folders for the life of the
// object and restores the previous values afterwards.
class TemporaryXdg {
public:
    TemporaryXdg();
    ~TemporaryXdg();
    TemporaryXdg(const TemporaryXdg&) = delete;
    TemporaryXdg& operator=(const TemporaryXdg&) = delete;

    QString root() const { return m_dir.path(); }
    QString dataHome() const;
    QString cacheHome() const;
    QString configHome() const;

private:
    QTemporaryDir m_dir;
    std::array<QByteArray, 3> m_previous;
    std::array<bool, 3> m_wasSet {};
};
