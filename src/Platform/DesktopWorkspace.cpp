/*
 * Ties together three views of a program: its active X11 window, its executable under /proc and
 * its desktop entry. The window gives a process id and a class name, the process id gives the
 * executable's path, and an index of the applications folders turns that path into an entry with a
 * name, an id and an icon. Lookups go through index(), which scans again when the folders' stamp
 * changes. Programs are compared by canonical path, so links to one executable count as the same
 * program.
 */
#include "DesktopWorkspace.h"

#include "Platform/freedesktop/DesktopEntry.h"
#include "Platform/x11/X11RootPropertyWatcher.h"
#include "Platform/x11/Xcb.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cstring>

#include <xcb/xcb.h>

namespace {

constexpr const char* desktopSuffix = ".desktop";

QStringList applicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Changes whenever an applications folder appears, goes, or gains or loses an entry.
QStringList folderStamp()
{
    QStringList stamp;
    for (const QString& folder : applicationFolders()) {
        const QFileInfo info(folder);
        stamp << QStringLiteral("%1@%2#%3").arg(folder).arg(info.lastModified().toMSecsSinceEpoch()).arg(QDir(folder).count());
    }
    return stamp;
}

// Brings an entry's program to the form that the /proc links resolve to, so the two can be
// compared. A bare name is searched for in PATH; a program that is not found gives an empty
// string.
QString canonicalProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    const QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// The first match wins: data folders in their order of precedence, and in each folder PNG before
// SVG before XPM.
QIcon pixmapsFolderIcon(const QString& name)
{
    for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const char* suffix : { ".png", ".svg", ".xpm" }) {
            const QString file = base + QStringLiteral("/pixmaps/") + name + QLatin1String(suffix);
            if (QFileInfo::exists(file))
                return QIcon(file);
        }
    }
    return {};
}

// An entry may name its icon by absolute path or by theme name. Only a theme name falls back to
// the pixmaps folders; a path to a missing file gives a null icon.
QIcon themedIcon(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name))
        return QFileInfo::exists(name) ? QIcon(name) : QIcon();
    const QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? pixmapsFolderIcon(name) : icon;
}

// The application object must exist before its file path can be asked for.
bool isThisProgram(const QString& canonicalPath)
{
    return qGuiApp && canonicalPath == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // `true` asks for existing atoms only: a name that nobody has registered gives XCB_ATOM_NONE,
    // which property() answers with an empty value.
    const auto cookie = xcb_intern_atom(connection, true, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// The value of a window property, as raw bytes; empty when it is missing.
QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return {};
    // The length counts 32-bit units, so at most 4096 bytes are read and a longer value is cut.
    const auto cookie = xcb_get_property(connection, false, window, name, type, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    QByteArray result;
    if (reply && reply->type != XCB_ATOM_NONE)
        result = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return result;
}

// Takes the first four bytes in native byte order. A missing or short value gives 0, which callers
// read as no window or no process id.
quint32 cardinal(const QByteArray& value)
{
    quint32 result = 0;
    if (value.size() >= int(sizeof result))
        memcpy(&result, value.constData(), sizeof result);
    return result;
}

// WM_CLASS holds the instance name and the class name, each ended by a NUL.
QString windowClassName(const QByteArray& value)
{
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part; the second is the class
    // name.
    const QList<QByteArray> parts = value.split('\0');
    return parts.size() > 1 ? QString::fromLocal8Bit(parts[1]) : QString();
}

} // namespace

DesktopWorkspace::DesktopWorkspace()
    : m_activeWindowWatcher(std::make_unique<X11RootPropertyWatcher>("_NET_ACTIVE_WINDOW", frontmostApplicationNotifier()))
{
}

DesktopWorkspace::~DesktopWorkspace() = default;

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() const
{
    xcb_connection_t* connection = Xcb::qtConnection();
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t window = cardinal(property(connection, root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW));
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    RunningApplication application;
    application.window = window;
    application.windowTitle = QString::fromUtf8(property(connection, window, atom(connection, "_NET_WM_NAME"), atom(connection, "UTF8_STRING")));
    // Stays 0 when the window does not state its process; describeApplication() then skips the
    // lookup by executable.
    application.processIdentifier = cardinal(property(connection, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL));
    application.windowClass = windowClassName(property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING));
    describeApplication(application, {});
    return application;
}

// Finds the desktop entry by the running executable first, then by `entryId` as a desktop-file id,
// then by `entryId` as an executable's name. Without an entry, the bundle path is the executable
// itself and the identifier is left as it was.
void DesktopWorkspace::describeApplication(RunningApplication& application, const QString& entryId) const
{
    const QString className = application.windowClass;
    const QString program = application.processIdentifier > 0
        ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(application.processIdentifier)).canonicalFilePath()
        : QString();
    // One look at the applications folders per call: each look lists them all.
    const Index& applications = index();
    QString entryPath = program.isEmpty() ? QString() : applications.entriesByProgram.value(program);
    if (entryPath.isEmpty() && !entryId.isEmpty())
        entryPath = applications.entriesById.value(entryId + QLatin1String(desktopSuffix));
    // Many programs are known by their executable's name.
    if (entryPath.isEmpty() && !entryId.isEmpty() && !entryId.contains(QLatin1Char('/')))
        entryPath = applications.entriesByProgram.value(canonicalProgram(entryId));
    const auto entry = entryPath.isEmpty() ? std::nullopt : DesktopEntry::read(entryPath);
    if (entry) {
        application.bundlePath = entryPath;
        // A reverse search through the index, since the maps lead only from id or program to path.
        const QString id = applications.entriesById.key(entryPath);
        application.bundleIdentifier = id.endsWith(QLatin1String(desktopSuffix)) ? id.chopped(int(strlen(desktopSuffix))) : id;
    } else {
        application.bundlePath = program;
    }
    // The entry's name comes first, then the window class, then the executable's file name.
    application.localizedName = entry && !entry->name.isEmpty() ? entry->name : className;
    if (application.localizedName.isEmpty() && !program.isEmpty())
        application.localizedName = QFileInfo(program).fileName();
}

QString DesktopWorkspace::entryIdOfProgram(qint64 processIdentifier) const
{
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(processIdentifier)).canonicalFilePath();
    const QString path = program.isEmpty() ? QString() : index().entriesByProgram.value(program);
    const QString id = path.isEmpty() ? QString() : index().entriesById.key(path);
    return id.endsWith(QLatin1String(desktopSuffix)) ? id.chopped(int(strlen(desktopSuffix))) : id;
}

// True means that the request was sent, not that the window manager obeyed it.
bool DesktopWorkspace::activate(const RunningApplication& application)
{
    xcb_connection_t* connection = Xcb::qtConnection();
    if (!connection || application.window == XCB_WINDOW_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t request {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = application.window;
    request.type = atom(connection, "_NET_ACTIVE_WINDOW");
    // Source 2, a pager: window managers with focus-stealing prevention obey it.
    request.data.data32[0] = 2;
    request.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root window with the two substructure masks, because that is where a
    // window manager listens for such requests.
    xcb_send_event(connection, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    // Without the flush the request could stay in the connection's buffer.
    xcb_flush(connection);
    return true;
}

QIcon DesktopWorkspace::iconForFile(const QString& path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    if (isThisProgram(canonical))
        return QGuiApplication::windowIcon();
    // A path to a desktop entry is used as it is; any other file is looked up as a program.
    const QString entryPath = canonical.endsWith(QLatin1String(desktopSuffix))
        ? canonical
        : index().entriesByProgram.value(canonical);
    const auto entry = entryPath.isEmpty() ? std::nullopt : DesktopEntry::read(entryPath);
    return entry ? themedIcon(entry->icon) : QIcon();
}

// Accepts the id with or without ".desktop" and returns the path of the entry file; hidden entries
// are not found.
std::optional<QString> DesktopWorkspace::urlForApplicationWithBundleIdentifier(const QString& identifier) const
{
    const QString id = identifier.endsWith(QLatin1String(desktopSuffix)) ? identifier : identifier + QLatin1String(desktopSuffix);
    const auto& entries = index().entriesById;
    const auto found = entries.constFind(id);
    if (found == entries.cend())
        return std::nullopt;
    return *found;
}

// The reference points into m_index, so a later call that scans again replaces what it shows.
const DesktopWorkspace::Index& DesktopWorkspace::index() const
{
    const QStringList stamp = folderStamp();
    if (m_index.stamp != stamp)
        m_index = scan(stamp);
    return m_index;
}

DesktopWorkspace::Index DesktopWorkspace::scan(const QStringList& stamp)
{
    Index index { stamp, {}, {} };
    QSet<QString> seenIds;
    // Earlier folders take precedence; an id seen once hides its namesakes, hidden or not.
    for (const QString& folder : applicationFolders()) {
        const QDir root(folder);
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // A file in a subfolder gets dashes in its id: "kde/viewer.desktop" becomes
            // "kde-viewer.desktop".
            const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(id))
                continue;
            // Marked before the entry is read, so that a hidden or unreadable entry also blocks
            // the same id in later folders.
            seenIds.insert(id);
            const auto entry = DesktopEntry::read(path);
            if (!entry || entry->hidden)
                continue;
            index.entriesById.insert(id, path);
            const QString program = canonicalProgram(entry->program());
            // When several entries run one program, the first found stands for it; the others can
            // still be found by id.
            if (!program.isEmpty() && !index.entriesByProgram.contains(program))
                index.entriesByProgram.insert(program, path);
        }
    }
    return index;
}

bool DesktopWorkspace::openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
