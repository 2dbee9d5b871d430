#pragma once

#include "Platform/LoginItem.h"

// Start at login through the desktop's autostart folder: "$XDG_CONFIG_HOME/autostart/quorvel.desktop"
// launching this program. On = our file is there and not hidden; off = our file is gone.
class XdgAutostartLoginItem : public LoginItem {
public:
    // `program`: the absolute path the entry launches.
    explicit XdgAutostartLoginItem(QString program);

    bool isEnabled() const override;
    void enable() override;
    void disable() override;

    static QString entryPath();
    static constexpr const char* entryFileName = "quorvel.desktop";
    // The entry's text for `program`.
    static QByteArray entryText(const QString& program);
    // One argument of an Exec line, quoted and escaped as the Desktop Entry rules ask.
    static QString execArgument(const QString& argument);

private:
    QString m_program;
};
