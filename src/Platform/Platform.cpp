#include "Platform.h"

#include "AtspiAccessibility.h"
#include "BuildBundleInfo.h"
#include "DesktopWorkspace.h"
#include "FreedesktopNotificationCenter.h"
#include "JsonFileUserDefaults.h"
#include "NullImageClassifier.h"
#include "QtClipboardPasteboard.h"
#include "QtScheduler.h"
#include "QtWindowSystem.h"
#include "SecretServiceKeychain.h"
#include "SystemClock.h"
#include "TesseractTextRecognizer.h"
#include "X11HotkeyRegistrar.h"
#include "XdgAutostartLoginItem.h"
#include "X11PrimarySelection.h"
#include "XTestKeyEvents.h"

#include <QCoreApplication>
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

Pasteboard& pasteboard() { return current<Pasteboard, QtClipboardPasteboard>(); }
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

void limitAllocatorArenas()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

Keychain& keychain() { return current<Keychain, SecretServiceKeychain>(); }
void setKeychain(std::unique_ptr<Keychain> keychain) { slot<Keychain>() = std::move(keychain); }

Workspace& workspace() { return current<Workspace, DesktopWorkspace>(); }
void setWorkspace(std::unique_ptr<Workspace> workspace) { slot<Workspace>() = std::move(workspace); }

TextRecognizer& textRecognizer() { return current<TextRecognizer, TesseractTextRecognizer>(); }
void setTextRecognizer(std::unique_ptr<TextRecognizer> recognizer) { slot<TextRecognizer>() = std::move(recognizer); }

ImageClassifier& imageClassifier() { return current<ImageClassifier, NullImageClassifier>(); }
void setImageClassifier(std::unique_ptr<ImageClassifier> classifier) { slot<ImageClassifier>() = std::move(classifier); }

WindowSystem& windowSystem() { return current<WindowSystem, QtWindowSystem>(); }
void setWindowSystem(std::unique_ptr<WindowSystem> windowSystem) { slot<WindowSystem>() = std::move(windowSystem); }

Accessibility& accessibility() { return current<Accessibility, AtspiAccessibility>(); }
void setAccessibility(std::unique_ptr<Accessibility> accessibility) { slot<Accessibility>() = std::move(accessibility); }

KeyEvents& keyEvents() { return current<KeyEvents, XTestKeyEvents>(); }
void setKeyEvents(std::unique_ptr<KeyEvents> events) { slot<KeyEvents>() = std::move(events); }

PrimarySelection& primarySelection() { return current<PrimarySelection, X11PrimarySelection>(); }
void setPrimarySelection(std::unique_ptr<PrimarySelection> selection) { slot<PrimarySelection>() = std::move(selection); }

HotkeyRegistrar& hotkeyRegistrar() { return current<HotkeyRegistrar, X11HotkeyRegistrar>(); }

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
    keychain();
    workspace();
    textRecognizer();
    imageClassifier();
    windowSystem();
    accessibility();
    keyEvents();
    primarySelection();
    hotkeyRegistrar();
    loginItem();
    userNotificationCenter();
}

} // namespace Platform
