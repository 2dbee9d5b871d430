/*
 * Turns the command line into one AppArguments value in a single pass from left to right, and
 * holds the help text. The pass ends at the first argument it can't place, with what came before
 * it already stored, so error has to be looked at before the other fields are acted on.
 */
#include "AppArguments.h"

#include "AppURL.h"

AppArguments AppArguments::parse(const QStringList& arguments)
{
    AppArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--version")) {
            result.version = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.help = true;
        } else if (argument == QLatin1String("--hotkey")) {
            // Weighed against the other arguments only after the loop, so it is refused beside a
            // URL in either order.
            result.hotkey = true;
        } else if (argument == QLatin1String("--fix-text")) {
            const bool fromInput = i + 1 < arguments.size() && arguments[i + 1] == QLatin1String("-");
            result.fixTextSource = fromInput ? TextSource::standardInput : TextSource::primarySelection;
            i += fromInput ? 1 : 0;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // A lone "-" that doesn't directly follow --fix-text ends here too.
            result.error = QStringLiteral("Unknown option: %1").arg(argument);
            return result;
        } else if (AppURL::action(argument) == AppURL::Action::none) {
            // The scheme, in upper or lower case, only chooses the wording; both kinds are
            // refused.
            const bool url = argument.startsWith(QLatin1String("quorvel:"), Qt::CaseInsensitive);
            result.error = (url ? QStringLiteral("Unknown URL: %1") : QStringLiteral("Unknown argument: %1")).arg(argument);
            return result;
        } else {
            result.urls << argument;
        }
    }
    // A desktop shortcut's press stands alone: anything beside it is a mistake in the binding.
    if (result.hotkey && (!result.urls.isEmpty() || result.fixTextSource != TextSource::none))
        result.error = QStringLiteral("--hotkey takes no other arguments");
    return result;
}

QString AppArguments::usage()
{
    return QStringLiteral("Usage: quorvel [URL...]         start Quorvel in the tray, or hand the URLs to the running one\n"
                          "       quorvel --fix-text [-]   send the selected text (or standard input) to Quorvel\n"
                          "       quorvel --hotkey         do what the global hot key does (for a desktop shortcut)\n"
                          "       quorvel --version        print the version\n"
                          "       quorvel --help           print this help\n"
                          "\n"
                          "URLs:\n"
                          "  quorvel://show          show the clipboard history\n"
                          "  quorvel://preferences   open Preferences");
}
