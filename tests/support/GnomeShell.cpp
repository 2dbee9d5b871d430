/*
 * Asks the running shell about its desktop by evaluating JavaScript inside it over the session bus
 * and reading the result as JSON. eval() makes the round trip, and the functions below it supply a
 * script and turn the value into C++ types. Nothing is cached, so two calls describe two moments.
 * When no answer comes, windows() passes that on as none, while overviewShows() and binds() fall
 * back to a fixed value.
 */
#include "GnomeShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// The keys written here are the ones windows() reads back, so both must change together. Hidden
// windows are dropped inside the shell and never reach the tests.
const char* const windowsScript = R"(
global.display.list_all_windows().filter(w => !w.is_hidden()).map(w => {
    const r = w.get_frame_rect();
    return { pid: w.get_pid(), wmClass: w.get_wm_class(), title: w.get_title(), focused: w.has_focus(),
             x: r.x, y: r.y, width: r.width, height: r.height };
}))";

// The script's value as JSON; none when the shell did not answer or the script failed.
std::optional<QJsonValue> eval(const QString& script)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    call.setArguments({ script });
    // Blocks until the shell replies or the D-Bus timeout passes; a timeout arrives as an error
    // message, which the type check below catches.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // Eval answers with a success flag and the value's text, so a script that threw is still an
    // ordinary reply, with false in front.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 || !reply.arguments().at(0).toBool()) {
        // An error reply may carry fewer arguments; value(1) then gives an empty variant where
        // at(1) would be out of range.
        qWarning("GnomeShell: Eval failed: %s %s", qPrintable(reply.errorMessage()),
                 qPrintable(reply.arguments().value(1).toString()));
        return std::nullopt;
    }
    // The shell hands the value back as JSON text; wrapped, a bare value parses too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + reply.arguments().at(1).toString().toUtf8() + "]");
    return document.array().first();
}

} // namespace

namespace GnomeShell {

std::optional<QList<Window>> windows()
{
    const auto value = eval(QString::fromLatin1(windowsScript));
    if (!value)
        return std::nullopt;
    QList<Window> windows;
    // A value that is not an array reads as an empty one, which gives an empty list rather than
    // none.
    for (const QJsonValue& entry : value->toArray()) {
        const QJsonObject object = entry.toObject();
        windows.append({ object.value(QStringLiteral("pid")).toInteger(), object.value(QStringLiteral("wmClass")).toString(),
                         object.value(QStringLiteral("title")).toString(),
                         QRect(object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
                               object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt()),
                         object.value(QStringLiteral("focused")).toBool() });
    }
    return windows;
}

QList<Window> of(const QList<Window>& windows, qint64 processIdentifier)
{
    QList<Window> owned;
    std::copy_if(windows.cbegin(), windows.cend(), std::back_inserter(owned),
                 [processIdentifier](const Window& window) { return window.processIdentifier == processIdentifier; });
    return owned;
}

// No answer counts as showing, so a silent shell is not mistaken for one whose overview has
// closed.
bool overviewShows() { return eval(QStringLiteral("Main.overview.visible")).value_or(QJsonValue(true)).toBool(); }

// The shell gives action 0 for a combination nothing is bound to, and no answer is read the same
// way. Linux key 30, for example, is asked for as 38.
bool binds(quint32 code, quint32 mask)
{
    // X11 numbers keys 8 above Linux.
    return eval(QStringLiteral("global.display.get_keybinding_action(%1, %2)").arg(code + 8).arg(mask)).value_or(QJsonValue(0)).toInt() != 0;
}

QString describe()
{
    QStringList lines;
    for (const Window& window : windows().value_or(QList<Window>())) {
        lines << QStringLiteral("pid %1 %2 \"%3\" at %4,%5 %6x%7%8")
                     .arg(window.processIdentifier)
                     .arg(window.wmClass, window.title)
                     .arg(window.geometry.x())
                     .arg(window.geometry.y())
                     .arg(window.geometry.width())
                     .arg(window.geometry.height())
                     .arg(window.focused ? QStringLiteral(" (has the keyboard)") : QString());
    }
    // The focus is an actor or null, and an actor has no useful JSON form, so the script turns it
    // into text first.
    const auto keyFocus = eval(QStringLiteral("String(global.stage.key_focus)"));
    lines << QStringLiteral("overview shows: %1; the stage's key focus: %2")
                 .arg(overviewShows() ? QStringLiteral("yes") : QStringLiteral("no"),
                      keyFocus.value_or(QJsonValue(QStringLiteral("(no answer)"))).toString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace GnomeShell
