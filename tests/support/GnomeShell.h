#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

// A headless GNOME Shell as the shell itself sees it, asked through its Eval call (answered in
// its unsafe mode, which scripts/with-gnome turns on): the windows, which one has the keyboard,
// whether the overview shows, and what a key press would run.
namespace GnomeShell {

struct Window {
    qint64 processIdentifier = 0;
    QString wmClass;
    QString title;
    QRect geometry;
    bool focused = false;
};

// None when the shell did not answer.
std::optional<QList<Window>> windows();
QList<Window> of(const QList<Window>& windows, qint64 processIdentifier);
bool overviewShows();
// One of GNOME's key bindings (its own or a grab another program asked for) takes the key of Linux
// number `code` pressed with the modifiers of X11's `mask`.
bool binds(quint32 code, quint32 mask);
// The windows, the focus and the overview, for a test's failure message.
QString describe();

} // namespace GnomeShell
