/*
 * Reads the "[Desktop Entry]" group of a desktop file line by line and works out which program it
 * launches. Reading undoes only the string escapes of a value; the quoting inside Exec stays in
 * place until program() takes the first argument. The two layers must be undone in that order,
 * because an escaped backslash in the file may itself be the escape of a quoted character.
 */
#include "DesktopEntry.h"

#include <QFile>

namespace {

// Desktop files are small; anything larger is not one.
constexpr qint64 maxFileSize = 1024 * 1024;

// An unknown escape keeps its backslash, so "\$" reaches the quoting layer unchanged; a lone
// backslash at the end is kept too.
QString unescaped(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's': result += QLatin1Char(' '); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 't': result += QLatin1Char('\t'); break;
        case 'r': result += QLatin1Char('\r'); break;
        case '\\': result += QLatin1Char('\\'); break;
        default: result += QLatin1Char('\\') + value[i]; break;
        }
    }
    return result;
}

// The Exec value "/opt/my app/run" %U, quotes included, gives /opt/my app/run. Without a leading
// quote the argument ends at the first space; without a closing one it runs to the end.
QString firstArgument(const QString& command)
{
    const QString text = command.trimmed();
    if (!text.startsWith(QLatin1Char('"')))
        return text.section(QLatin1Char(' '), 0, 0);
    QString argument;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"'))
            return argument;
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
            ++i;
        argument += text[i];
    }
    return argument;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    std::optional<DesktopEntry> entry;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The next group header ends the reading, so the keys of later groups can't overwrite
            // ours.
            if (entry)
                break;
            if (line == QLatin1String("[Desktop Entry]"))
                entry.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!entry || line.startsWith(QLatin1Char('#')) || equals < 0)
            continue;
        // Split at the first equals sign, so a value may hold more of them. A localized key such
        // as "Name[de]" matches none of the names below.
        const QString key = line.left(equals).trimmed();
        const QString value = unescaped(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Name"))
            entry->name = value;
        else if (key == QLatin1String("Icon"))
            entry->icon = value;
        else if (key == QLatin1String("Exec"))
            entry->exec = value;
        else if (key == QLatin1String("TryExec"))
            entry->tryExec = value;
        else if (key == QLatin1String("Hidden"))
            entry->hidden = value == QLatin1String("true");
    }
    return entry;
}

QString DesktopEntry::program() const
{
    if (!tryExec.isEmpty())
        return tryExec;
    // "%%" is a literal percent sign; no other field code belongs in a program's path.
    return firstArgument(exec).replace(QStringLiteral("%%"), QStringLiteral("%"));
}
