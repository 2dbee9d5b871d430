/*
 * Talks to sway by running swaymsg and reading its JSON. Single questions go through ask, which
 * starts one process per call; focusedAppId and describe both build on the window list taken from
 * sway's tree. watchBindings instead keeps one process running and reads its events line by line.
 */
#include "SwayMsg.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace SwayMsg {

namespace {

// None when swaymsg does not start, takes over ten seconds or prints no valid JSON. The exit code
// is not looked at, so a refused command still yields its answer.
std::optional<QJsonDocument> ask(const QStringList& arguments)
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), QStringList { "--raw" } + arguments);
    if (!swaymsg.waitForFinished(10000))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(swaymsg.readAllStandardOutput(), &error);
    return error.error == QJsonParseError::NoError ? std::optional(answer) : std::nullopt;
}

// The windows of the tree, depth first.
void collectWindows(const QJsonObject& node, QList<QJsonObject>& windows)
{
    // Containers carry no application id, and X11 windows have a null one in sway's tree, so both
    // are left out.
    if (node.contains(QLatin1String("app_id")) && !node.value(QLatin1String("app_id")).isNull())
        windows.append(node);
    // Sway lists floating windows apart from the tiled ones.
    for (const char* children : { "nodes", "floating_nodes" }) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            collectWindows(child.toObject(), windows);
    }
}

std::optional<QList<QJsonObject>> windows()
{
    const auto tree = ask({ "-t", "get_tree" });
    if (!tree)
        return std::nullopt;
    QList<QJsonObject> found;
    collectWindows(tree->object(), found);
    return found;
}

} // namespace

bool command(const QString& commands)
{
    const auto answer = ask({ commands });
    if (!answer)
        return false;
    const QJsonArray results = answer->array();
    // Sway gives one result per command in the string and all must succeed. The check for an empty
    // list is needed because all_of is true for one.
    return !results.isEmpty() && std::all_of(results.begin(), results.end(), [](const QJsonValue& result) {
        return result.toObject().value(QLatin1String("success")).toBool();
    });
}

std::optional<QString> focusedAppId()
{
    const auto all = windows();
    if (!all)
        return std::nullopt;
    for (const QJsonObject& window : *all) {
        if (window.value(QLatin1String("focused")).toBool())
            return window.value(QLatin1String("app_id")).toString();
    }
    return QString();
}

QString describe()
{
    const auto all = windows();
    if (!all)
        return QStringLiteral("(sway did not answer)");
    QStringList lines;
    for (const QJsonObject& window : *all) {
        // The title and the focus mark go into the last arg call together, so a "%4" in a title is
        // not taken for a placeholder.
        lines << QStringLiteral("%1 pid %2 \"%3\"%4")
                     .arg(window.value(QLatin1String("app_id")).toString())
                     .arg(window.value(QLatin1String("pid")).toInt())
                     .arg(window.value(QLatin1String("name")).toString(),
                          window.value(QLatin1String("focused")).toBool() ? QStringLiteral(" (focused)") : QString());
    }
    return lines.isEmpty() ? QStringLiteral("(no windows)") : lines.join(QLatin1Char('\n'));
}

QProcess* watchBindings(QObject* parent, std::function<void(const QString& command)> pressed)
{
    auto* watch = new QProcess(parent);
    // sway greets a new subscriber to its ticks with one at once: then the bindings' come too.
    watch->start(QStringLiteral("swaymsg"), { "--raw", "--monitor", "-t", "subscribe", R"(["binding", "tick"])" });
    // Waiting for the greeting means the subscription stands before the caller presses a key. On
    // failure there is only a warning, and the process is returned all the same.
    if (!watch->waitForReadyRead(10000) || !watch->readLine().contains("\"first\""))
        qWarning("SwayMsg: sway did not subscribe us to its bindings");
    QObject::connect(watch, &QProcess::readyReadStandardOutput, watch, [watch, pressed = std::move(pressed)] {
        // A line that has come only in part stays in the process's buffer until the rest arrives.
        while (watch->canReadLine()) {
            const QJsonObject binding = QJsonDocument::fromJson(watch->readLine()).object().value(QLatin1String("binding")).toObject();
            // Ticks have no binding object and are passed over.
            if (!binding.isEmpty())
                pressed(binding.value(QLatin1String("command")).toString());
        }
    });
    return watch;
}

} // namespace SwayMsg
