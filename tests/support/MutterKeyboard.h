#pragma once

#include "TestKeyboard.h"

#include <QString>
#include <QVariantList>

// The keyboard of a user at a headless GNOME Shell, which has no input devices: a session of
// Mutter's own remote-desktop interface (what GNOME's remote-desktop portal and its remote-login
// service use), whose keys take the same way as a real keyboard's, through GNOME's shortcuts to the
// focused window. The seat has a keyboard while the session lasts: as long as this object.
class MutterKeyboard : public TestKeyboard {
public:
    MutterKeyboard();
    ~MutterKeyboard() override;
    MutterKeyboard(const MutterKeyboard&) = delete;
    MutterKeyboard& operator=(const MutterKeyboard&) = delete;

    bool isReady() const { return !m_session.isEmpty(); }

protected:
    bool key(quint32 code, bool down) override;
    // Each key is a call Mutter has answered.
    bool flush() override { return true; }

private:
    bool call(const QString& method, const QVariantList& arguments = {}) const;

    QString m_session;
};
