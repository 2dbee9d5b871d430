#include "AppURL.h"

namespace AppURL {

// scheme "://" authority [path] ["?" query] ["#" fragment]; the host is the authority without
// its user information and port. Without "//" there is no host.
Action action(const QString& url)
{
    static const QLatin1String prefix("quorvel://");
    if (!url.startsWith(prefix, Qt::CaseSensitive))
        return Action::none;
    QStringView authority = QStringView(url).mid(prefix.size());
    for (qsizetype i = 0; i < authority.size(); ++i) {
        const QChar c = authority[i];
        if (c == u'/' || c == u'?' || c == u'#') {
            authority.truncate(i);
            break;
        }
    }
    QStringView host = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (const qsizetype port = host.indexOf(u':'); port >= 0)
        host.truncate(port);
    if (host == u"show")
        return Action::show;
    if (host == u"preferences")
        return Action::preferences;
    return Action::none;
}

} // namespace AppURL
