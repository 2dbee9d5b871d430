/*
 * Asks KWin for its windows by way of a script: `list` exports a receiver on the session bus,
 * writes the script to a temporary file, and has KWin load and start it. The script calls back
 * with JSON, which `parse` turns into windows. `of` and `describe` work on such a list, for one
 * process or as text.
 */
#include "KwinWindows.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>

namespace {

const QString kwin = QStringLiteral("org.kde.KWin");
const QString scripting = QStringLiteral("org.kde.kwin.Scripting");
const QString receiverPath = QStringLiteral("/KwinWindows");

// Takes the script's one call.
class Receiver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvel.tests.KwinWindows")
public:
    QString windows;
    // Kept apart from the text, so that the wait ends on the call itself, whatever it carried.
    bool told = false;

public Q_SLOTS:
    Q_SCRIPTABLE void report(const QString& json)
    {
        windows = json;
        told = true;
    }
};

// `%1` and `%2` become this connection's bus name and the receiver's path, which is where the
// script sends its report.
const char* const script = R"(
var windows = workspace.clientList();
var out = [];
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    out.push({ pid: w.pid, resourceClass: w.resourceClass, x: w.frameGeometry.x, y: w.frameGeometry.y,
               width: w.frameGeometry.width, height: w.frameGeometry.height, layer: w.layer, active: w.active });
}
callDBus("%1", "%2", "org.quorvel.tests.KwinWindows", "report", JSON.stringify(out));
)";

QDBusMessage scriptingCall(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kwin, QStringLiteral("/Scripting"), scripting, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// Text that is no JSON array gives an empty list, and a window without a numeric layer gets -1.
QList<KwinWindows::Window> parse(const QString& json)
{
    QList<KwinWindows::Window> windows;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        windows.append({ object.value(QStringLiteral("pid")).toInteger(), object.value(QStringLiteral("resourceClass")).toString(),
                         QRect(object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
                               object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt()),
                         object.value(QStringLiteral("layer")).toInt(-1), object.value(QStringLiteral("active")).toBool() });
    }
    return windows;
}

} // namespace

namespace KwinWindows {

std::optional<QList<Window>> list()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    Receiver receiver;
    // The path is fixed, so a second `list` on the same connection gives none while one is still
    // waiting.
    if (!bus.registerObject(receiverPath, &receiver, QDBusConnection::ExportScriptableSlots))
        return std::nullopt;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kwin-windows-XXXXXX.js"));
    // The process number keeps test programs that run side by side from sharing a script name.
    const QString name = QStringLiteral("quorvel-windows-%1").arg(QCoreApplication::applicationPid());
    std::optional<QList<Window>> windows;
    // KWin opens the file by its name, so the text must have left our buffer before `loadScript`.
    if (file.open() && file.write(QString::fromLatin1(script).arg(bus.baseService(), receiverPath).toUtf8()) > 0 && file.flush()) {
        const QDBusReply<int> loaded = scriptingCall(QStringLiteral("loadScript"), { file.fileName(), name });
        if (loaded.isValid() && loaded.value() >= 0) {
            scriptingCall(QStringLiteral("start"));
            // Waits up to 5 seconds with the event loop running; the script's call reaches
            // `receiver` through that loop, so a plain sleep would never see it.
            if (QTest::qWaitFor([&] { return receiver.told; }, 5000))
                windows = parse(receiver.windows);
        }
        // Done after a timeout too, so the next `list` can load under the same name.
        scriptingCall(QStringLiteral("unloadScript"), { name });
    }
    // `receiver` lives on this stack frame and must leave the bus before it goes.
    bus.unregisterObject(receiverPath);
    return windows;
}

QList<Window> of(const QList<Window>& windows, qint64 processIdentifier)
{
    QList<Window> found;
    for (const Window& window : windows) {
        if (window.processIdentifier == processIdentifier)
            found.append(window);
    }
    return found;
}

// A line reads, for example, `pid 42 editor at 10,20 300x200 layer 2 active`; the last word is
// there only for the active window. No answer and no windows stay distinct: the second gives an
// empty string.
QString describe()
{
    const auto windows = list();
    if (!windows)
        return QStringLiteral("(KWin did not answer)");
    QStringList lines;
    for (const Window& window : *windows) {
        const QRect& at = window.geometry;
        lines << QStringLiteral("pid %1 %2 at %3,%4 %5x%6 layer %7%8")
                     .arg(window.processIdentifier)
                     .arg(window.resourceClass)
                     .arg(at.x())
                     .arg(at.y())
                     .arg(at.width())
                     .arg(at.height())
                     .arg(window.layer)
                     .arg(window.active ? QStringLiteral(" active") : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace KwinWindows

#include "KwinWindows.moc"
