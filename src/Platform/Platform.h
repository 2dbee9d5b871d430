#pragma once

#include <chrono>
#include <memory>

class Accessibility;
class BundleInfo;
class HotkeyRegistrar;
class Clock;
class ImageClassifier;
class Pasteboard;
class QThreadPool;
class Keychain;
class KeyEvents;
class KeyboardHold;
class LoginItem;
class PrimarySelection;
class Scheduler;
class TextRecognizer;
class UserDefaults;
class UserNotificationCenter;
class WindowSystem;
class Workspace;

// The one place where services reach the platform. Start-up installs the real implementations;
// tests install in-memory ones. Until something is installed, each accessor creates the real one.
namespace Platform {

UserDefaults& userDefaults();
void setUserDefaults(std::unique_ptr<UserDefaults> defaults);

Clock& clock();
void setClock(std::unique_ptr<Clock> clock);

Scheduler& mainScheduler();
void setMainScheduler(std::unique_ptr<Scheduler> scheduler);

BundleInfo& bundleInfo();
void setBundleInfo(std::unique_ptr<BundleInfo> info);

// The general pasteboard (needs a QGuiApplication for the real one).
Pasteboard& pasteboard();
void setPasteboard(std::unique_ptr<Pasteboard> pasteboard);

// The low-priority thread pool for background work (image renditions and loads, analysis).
// It belongs to the application object, which waits for running work when it goes away.
QThreadPool& utilityPool();
// The threads that read other programs' clipboard data: they wait on those programs, so they are
// kept apart from the utility pool's work. It belongs to the application object too.
QThreadPool& readingPool();

// Gives the heap's free pages back to the system after a burst of short-lived allocations (the
// history's load), which the allocator would otherwise keep resident.
void releaseFreeMemory();
// The same once background work (an image recorded, analysed) has been quiet for
// `quietTimeBeforeRelease`; callable from any thread. Nothing waits while no work was done.
void releaseFreeMemoryWhenQuiet();
inline constexpr std::chrono::seconds quietTimeBeforeRelease { 3 };
// Keeps the allocator to a few arenas, so that what worker threads free can be given back at all
// rather than stay in arenas of their own, and has large blocks (decoded images) mapped on their
// own, so that they go back to the system as they are freed. Called first thing, before threads
// start.
void configureAllocator();

Keychain& keychain();
void setKeychain(std::unique_ptr<Keychain> keychain);

Workspace& workspace();
void setWorkspace(std::unique_ptr<Workspace> workspace);

// Reached on the main thread; the objects themselves are used from worker threads.
TextRecognizer& textRecognizer();
void setTextRecognizer(std::unique_ptr<TextRecognizer> recognizer);

ImageClassifier& imageClassifier();
void setImageClassifier(std::unique_ptr<ImageClassifier> classifier);

// The application's windows (needs a QGuiApplication for the real one).
WindowSystem& windowSystem();
void setWindowSystem(std::unique_ptr<WindowSystem> windowSystem);

// What other programs' user interfaces tell, and whether synthetic input reaches them.
Accessibility& accessibility();
void setAccessibility(std::unique_ptr<Accessibility> accessibility);

KeyEvents& keyEvents();
void setKeyEvents(std::unique_ptr<KeyEvents> events);

// What the user types right after the global hot key, kept from the program in front (X11 only;
// elsewhere it never holds).
KeyboardHold& keyboardHold();
void setKeyboardHold(std::unique_ptr<KeyboardHold> hold);

PrimarySelection& primarySelection();
void setPrimarySelection(std::unique_ptr<PrimarySelection> selection);

// The global hot key (needs a QGuiApplication for the real one).
HotkeyRegistrar& hotkeyRegistrar();
void setHotkeyRegistrar(std::unique_ptr<HotkeyRegistrar> registrar);

// Starting Quorvel at login.
LoginItem& loginItem();
void setLoginItem(std::unique_ptr<LoginItem> item);

// Notifications outside the application's windows.
UserNotificationCenter& userNotificationCenter();
void setUserNotificationCenter(std::unique_ptr<UserNotificationCenter> center);

// Creates the real implementation of every service not installed yet. The shell calls it on the
// main thread at start-up, before any worker runs, so no service is ever made on a worker thread.
void createServices();

} // namespace Platform
