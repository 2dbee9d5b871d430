/*
 * Turns start at login on and off by writing or deleting one desktop entry in the autostart
 * folder. Nothing is cached: isEnabled() reads the file on each call, so changes made from outside
 * count at once. The Exec value is built in two layers, argument quoting first and string escaping
 * second, which DesktopEntry undoes in reverse.
 */
#include "XdgAutostartLoginItem.h"

#include "DesktopEntry.h"
#include "Platform/Directories.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program)
    : m_program(std::move(program))
{
}

QString XdgAutostartLoginItem::entryPath()
{
    return Directories::configHome() + QStringLiteral("/autostart/") + QLatin1String(entryFileName);
}

bool XdgAutostartLoginItem::isEnabled() const
{
    const std::optional<DesktopEntry> entry = DesktopEntry::read(entryPath());
    return entry && !entry->hidden;
}

void XdgAutostartLoginItem::enable()
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Error("the autostart folder cannot be made");
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(m_program)) < 0 || !file.commit())
        throw Error("the autostart entry cannot be written");
}

void XdgAutostartLoginItem::disable()
{
    // A missing file already means off and is no error.
    const QString path = entryPath();
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Error("the autostart entry cannot be removed");
}

QByteArray XdgAutostartLoginItem::entryText(const QString& program)
{
    // The Exec value is a string value too: its backslashes are escaped once more.
    QString exec = execArgument(program);
    // A "$" in the path leaves execArgument() as "\$" and is written to the file as "\\$".
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvel\n"
                          "Comment=Rewrite selected text and keep a clipboard history\n"
                          "Exec=%1\n"
                          "Icon=quorvel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec)
        .toUtf8();
}

// Quoted when it holds a reserved character; inside the quotes ", `, $ and \ take a backslash.
// A percent sign is doubled, so it is never read as a field code.
QString XdgAutostartLoginItem::execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped = argument;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Testing the unescaped argument is enough, as doubling a percent sign adds no reserved
    // character.
    const bool needsQuotes = std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    if (!needsQuotes)
        return escaped;
    // For example, /opt/a b/100%$x becomes "/opt/a b/100%%\$x", with the quotes.
    QString quoted;
    for (const QChar c : escaped) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
