#include "Platform.h"

#include "BuildBundleInfo.h"
#include "DesktopShortcutHotkeyRegistrar.h"
#include "DesktopWorkspace.h"
#include "DisplaySession.h"
#include "JsonFileUserDefaults.h"
#include "NullImageClassifier.h"
#include "QtClipboardPasteboard.h"
#include "QtScheduler.h"
#include "QtWindowSystem.h"
#include "SystemClock.h"
#include "WindowKeyboardHold.h"
#include "Platform/freedesktop/AtspiAccessibility.h"
#include "Platform/freedesktop/FreedesktopNotificationCenter.h"
#include "Platform/freedesktop/SecretServiceKeychain.h"
#include "Platform/freedesktop/XdgAutostartLoginItem.h"
#include "Platform/ocr/TesseractTextRecognizer.h"
#include "Platform/portal/PortalHotkeyRegistrar.h"
#include "Platform/portal/PortalKeyEvents.h"
#include "Platform/portal/PortalRequest.h"
#include "Platform/wayland/VirtualKeyboardKeyEvents.h"
#include "Platform/wayland/WaylandConnection.h"
#include "Platform/wayland/WaylandDataControl.h"
#include "Platform/wayland/WaylandPasteboard.h"
#include "Platform/wayland/WaylandPrimarySelection.h"
#include "Platform/wayland/WaylandToplevels.h"
#include "Platform/wayland/WaylandWorkspace.h"
#include "Platform/x11/X11HotkeyRegistrar.h"
#include "Platform/x11/X11KeyboardHold.h"
#include "Platform/x11/X11PrimarySelection.h"
#include "Platform/x11/XTestKeyEvents.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

template<typename Interface>
std::unique_ptr<Interface>& slot()
{
    static std::unique_ptr<Interface> instance;
    return instance;
}

template<typename Interface, typename Real, typename... Args>
Interface& current(Args&&... args)
{
    auto& instance = slot<Interface>();
    if (!instance)
        instance = std::make_unique<Real>(std::forward<Args>(args)...);
    return *instance;
}

bool isWaylandSession() { return DisplaySession::current() == DisplaySession::Kind::wayland; }

// The X11 hold, unless tests installed another.
X11KeyboardHold* x11KeyboardHold() { return dynamic_cast<X11KeyboardHold*>(&Platform::keyboardHold()); }

// Said where a Wayland compositor takes no synthetic keys from programs (KWin, GNOME). The selected
// text still comes from programs whose accessibility tells it, with no key.
const char* const noWaylandKeysText
    = "This desktop does not let programs type into other programs' windows, so Quorvel cannot paste "
      "into other apps here, and takes the selected text only from apps that show it to accessibility tools.";

// Where the desktop asks the user before a program may type (the remote-desktop portal).
const char* const portalKeysText
    = "Quorvel needs the desktop's permission to press the copy and paste keys in other apps. Choose "
      "Ask the Desktop; if the desktop asks, allow Quorvel to control the keyboard (it may call this "
      "remote control).";
const char* const portalKeysOnceText = " The desktop remembers your answer.";
const char* const portalKeysEachRunText = " Quorvel asks again each time it starts.";
const char* const portalKeysDeclinedText
    = "You declined the desktop's question, so Quorvel cannot paste into other apps, and takes the "
      "selected text only from apps that show it to accessibility tools. Choose Ask the Desktop to be asked again.";

// The portal is started on demand by the bus: its first answer can take a while.
constexpr std::chrono::milliseconds portalTimeout { 3000 };

PortalKeyEvents* portalKeyEvents() { return dynamic_cast<PortalKeyEvents*>(&Platform::keyEvents()); }

bool waylandKeysReachPrograms()
{
    if (const auto* portal = portalKeyEvents())
        return portal->isAvailable();
    const auto* keys = dynamic_cast<const VirtualKeyboardKeyEvents*>(&Platform::keyEvents());
    return keys && keys->isAvailable();
}

QString waylandUntrustedReason()
{
    const PortalKeyEvents* portal = portalKeyEvents();
    if (!portal)
        return QString::fromLatin1(noWaylandKeysText);
    if (portal->state() == PortalKeyEvents::State::declined)
        return QString::fromLatin1(portalKeysDeclinedText);
    return QString::fromLatin1(portalKeysText) + QString::fromLatin1(portal->keepsAnswer() ? portalKeysOnceText : portalKeysEachRunText);
}

// The compositor's virtual keyboard where it has one (wlroots), else the portal's keyboard where
// the portal offers one (KDE, GNOME); none: XTest, which reaches no Wayland program.
std::unique_ptr<KeyEvents> waylandKeyEvents()
{
    std::unique_ptr<VirtualKeyboardKeyEvents> virtualKeyboard;
    if (WaylandConnection* connection = WaylandConnection::shared()) {
        virtualKeyboard = std::make_unique<VirtualKeyboardKeyEvents>(*connection, WaylandToplevels::shared());
        if (virtualKeyboard->isAvailable())
            return virtualKeyboard;
    }
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (const auto version = PortalRequest::interfaceVersion(bus, QString::fromLatin1(PortalKeyEvents::interface), portalTimeout))
        return std::make_unique<PortalKeyEvents>(bus, *version, Platform::userDefaults());
    return virtualKeyboard;
}

} // namespace

namespace Platform {

UserDefaults& userDefaults()
{
    return current<UserDefaults, JsonFileUserDefaults>(JsonFileUserDefaults::defaultFilePath());
}
void setUserDefaults(std::unique_ptr<UserDefaults> defaults) { slot<UserDefaults>() = std::move(defaults); }

Clock& clock() { return current<Clock, SystemClock>(); }
void setClock(std::unique_ptr<Clock> clock) { slot<Clock>() = std::move(clock); }

Scheduler& mainScheduler() { return current<Scheduler, QtScheduler>(); }
void setMainScheduler(std::unique_ptr<Scheduler> scheduler) { slot<Scheduler>() = std::move(scheduler); }

BundleInfo& bundleInfo() { return current<BundleInfo, BuildBundleInfo>(); }
void setBundleInfo(std::unique_ptr<BundleInfo> info) { slot<BundleInfo>() = std::move(info); }

// Where the compositor tells a clipboard manager of every copy; elsewhere (GNOME) Qt's clipboard,
// which sees other programs' copies only while one of our windows has the focus.
Pasteboard& pasteboard()
{
    if (!slot<Pasteboard>() && isWaylandSession()) {
        if (WaylandDataControl* control = WaylandDataControl::shared())
            slot<Pasteboard>() = std::make_unique<WaylandPasteboard>(*control);
    }
    return current<Pasteboard, QtClipboardPasteboard>();
}
void setPasteboard(std::unique_ptr<Pasteboard> pasteboard) { slot<Pasteboard>() = std::move(pasteboard); }

QThreadPool& utilityPool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setThreadPriority(QThread::LowPriority);
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    }
    return *pool;
}

QThreadPool& readingPool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(4);
    }
    return *pool;
}

void releaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void releaseFreeMemoryWhenQuiet()
{
    // Each call pushes the release back; only the last of a burst releases.
    static std::atomic<quint64> generation = 0;
    const quint64 mine = ++generation;
    mainScheduler().postAfter(std::chrono::duration_cast<std::chrono::milliseconds>(quietTimeBeforeRelease), [mine] {
        if (mine == generation)
            releaseFreeMemory();
    });
}

void configureAllocator()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
    // A fixed threshold: otherwise each freed image raises it to the image's size, and the next
    // images are carved from the heap, which keeps their pages long after they are freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

Keychain& keychain() { return current<Keychain, SecretServiceKeychain>(); }
void setKeychain(std::unique_ptr<Keychain> keychain) { slot<Keychain>() = std::move(keychain); }

// Wayland names no process of a window: the focused element's process tells it where it can.
Workspace& workspace()
{
    if (!slot<Workspace>() && isWaylandSession() && WaylandConnection::shared()) {
        slot<Workspace>() = std::make_unique<WaylandWorkspace>(WaylandToplevels::shared(), [] {
            Accessibility& accessibility = Platform::accessibility();
            const AccessibleElementRef focused = accessibility.systemFocusedElement();
            return focused ? accessibility.processIdentifier(focused) : 0;
        });
    }
    return current<Workspace, DesktopWorkspace>();
}
void setWorkspace(std::unique_ptr<Workspace> workspace) { slot<Workspace>() = std::move(workspace); }

TextRecognizer& textRecognizer() { return current<TextRecognizer, TesseractTextRecognizer>(); }
void setTextRecognizer(std::unique_ptr<TextRecognizer> recognizer) { slot<TextRecognizer>() = std::move(recognizer); }

ImageClassifier& imageClassifier() { return current<ImageClassifier, NullImageClassifier>(); }
void setImageClassifier(std::unique_ptr<ImageClassifier> classifier) { slot<ImageClassifier>() = std::move(classifier); }

WindowSystem& windowSystem() { return current<WindowSystem, QtWindowSystem>(); }
void setWindowSystem(std::unique_ptr<WindowSystem> windowSystem) { slot<WindowSystem>() = std::move(windowSystem); }

Accessibility& accessibility()
{
    if (!slot<Accessibility>() && isWaylandSession()) {
        AtspiAccessibility::KeyAccess keys { &waylandKeysReachPrograms, &waylandUntrustedReason, {} };
        if (portalKeyEvents())
            keys.askDesktop = [] {
                if (PortalKeyEvents* portal = portalKeyEvents())
                    portal->ask();
            };
        slot<Accessibility>() = std::make_unique<AtspiAccessibility>(std::move(keys));
    }
    return current<Accessibility, AtspiAccessibility>();
}
void setAccessibility(std::unique_ptr<Accessibility> accessibility) { slot<Accessibility>() = std::move(accessibility); }

// XTest under a Wayland session would reach only the programs on its X11 compatibility server.
KeyEvents& keyEvents()
{
    if (!slot<KeyEvents>() && isWaylandSession())
        slot<KeyEvents>() = waylandKeyEvents();
    return current<KeyEvents, XTestKeyEvents>(x11KeyboardHold());
}
void setKeyEvents(std::unique_ptr<KeyEvents> events) { slot<KeyEvents>() = std::move(events); }

// Wayland lets no program grab the keyboard: only the keys that reach our windows can be held.
KeyboardHold& keyboardHold()
{
    if (!slot<KeyboardHold>() && isWaylandSession())
        slot<KeyboardHold>() = std::make_unique<WindowKeyboardHold>();
    return current<KeyboardHold, X11KeyboardHold>();
}
void setKeyboardHold(std::unique_ptr<KeyboardHold> hold) { slot<KeyboardHold>() = std::move(hold); }

PrimarySelection& primarySelection()
{
    if (!slot<PrimarySelection>() && isWaylandSession()) {
        WaylandDataControl* control = WaylandDataControl::shared();
        if (control && control->hasPrimarySelection())
            slot<PrimarySelection>() = std::make_unique<WaylandPrimarySelection>(*control, WaylandToplevels::shared());
    }
    return current<PrimarySelection, X11PrimarySelection>();
}
void setPrimarySelection(std::unique_ptr<PrimarySelection> selection) { slot<PrimarySelection>() = std::move(selection); }

HotkeyRegistrar& hotkeyRegistrar()
{
    // The portal's shortcuts where it gives them (KDE); elsewhere the desktop's own shortcut.
    auto& registrar = slot<HotkeyRegistrar>();
    if (registrar)
        return *registrar;
    if (!isWaylandSession())
        registrar = std::make_unique<X11HotkeyRegistrar>(x11KeyboardHold());
    else if (PortalHotkeyRegistrar::givesShortcuts(portalTimeout))
        registrar = std::make_unique<PortalHotkeyRegistrar>(QDBusConnection::sessionBus());
    else
        registrar = std::make_unique<DesktopShortcutHotkeyRegistrar>();
    return *registrar;
}

// The program the autostart entry launches: this very executable.
LoginItem& loginItem()
{
    return current<LoginItem, XdgAutostartLoginItem>(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}
void setLoginItem(std::unique_ptr<LoginItem> item) { slot<LoginItem>() = std::move(item); }
void setHotkeyRegistrar(std::unique_ptr<HotkeyRegistrar> registrar) { slot<HotkeyRegistrar>() = std::move(registrar); }

UserNotificationCenter& userNotificationCenter()
{
    return current<UserNotificationCenter, FreedesktopNotificationCenter>();
}
void setUserNotificationCenter(std::unique_ptr<UserNotificationCenter> center)
{
    slot<UserNotificationCenter>() = std::move(center);
}

void createServices()
{
    userDefaults();
    clock();
    mainScheduler();
    bundleInfo();
    pasteboard();
    utilityPool();
    readingPool();
    keychain();
    workspace();
    textRecognizer();
    imageClassifier();
    windowSystem();
    accessibility();
    keyboardHold();
    keyEvents();
    primarySelection();
    hotkeyRegistrar();
    loginItem();
    userNotificationCenter();
}

} // namespace Platform
