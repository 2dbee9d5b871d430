#include "SystemAutomationManager.h"

#include "PanelHost.h"
#include "TerminalKind.h"
#include "TrackingFocusManager.h"

#include "History/ClipboardManager.h"
#include "History/PasteboardCapture.h"
#include "Model/AppSettings.h"
#include "Model/PanelEvents.h"
#include "Platform/ImageCodec.h"
#include "Platform/Clock.h"
#include "Platform/KeyEvents.h"
#include "Platform/Logging.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/PrimarySelection.h"
#include "Platform/Scheduler.h"
#include "Platform/WindowSystem.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>

namespace {

std::unique_ptr<SystemAutomationManager>& sharedSlot()
{
    static std::unique_ptr<SystemAutomationManager> instance;
    return instance;
}

using SelectionState = SystemAutomationManager::SelectionState;
using CaptureResult = SystemAutomationManager::CaptureResult;

// The selection test of one element: the first of its three selection values that answers.
std::optional<SelectionState> selectionStateOf(Accessibility& accessibility, const AccessibleElementRef& element)
{
    if (const auto length = accessibility.selectedTextRange(element))
        return *length > 0 ? SelectionState::hasSelection : SelectionState::noSelection;
    if (const auto lengths = accessibility.selectedTextRanges(element); lengths && !lengths->isEmpty()) {
        qint64 sum = 0;
        for (const qint64 length : *lengths)
            sum += std::max<qint64>(length, 0);
        return sum > 0 ? SelectionState::hasSelection : SelectionState::noSelection;
    }
    if (const auto text = accessibility.selectedText(element))
        return text->isEmpty() ? SelectionState::noSelection : SelectionState::hasSelection;
    return std::nullopt;
}

CaptureResult textOnly(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return {};
    return { text, std::nullopt };
}

// Runs a read of another program's data in the reading pool while a nested event loop keeps the
// GUI thread going (user input waits until it ends); one that takes longer than `readLimit` gives
// nothing (an empty value) and is left to end on its own.
template<typename Read>
std::invoke_result_t<Read> readElsewhere(Read read)
{
    using Result = std::invoke_result_t<Read>;
    const QFuture<Result> future = QtConcurrent::run(&Platform::readingPool(), std::move(read));
    QEventLoop loop;
    QFutureWatcher<Result> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    QTimer::singleShot(SystemAutomationManager::readLimit, &loop, &QEventLoop::quit);
    if (!future.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return future.isFinished() ? future.result() : Result {};
}

// The read of the contents, here when they wait on no other program.
template<typename Read>
std::invoke_result_t<Read, const PasteboardContents&> readContents(std::shared_ptr<const PasteboardContents> contents, Read read)
{
    if (!contents->waitsOnAnotherProgram())
        return read(*contents);
    return readElsewhere([contents = std::move(contents), read] { return read(*contents); });
}

} // namespace

// Holds the clipboard watcher and the front-application tracker for as long as it lives.
class SystemAutomationManager::Suspension {
public:
    Suspension(ClipboardManager* watcher, TrackingFocusManager* tracker)
        : m_watcher(watcher)
        , m_tracker(tracker)
    {
        if (m_watcher)
            m_watcher->suspendMonitoring();
        if (m_tracker)
            m_tracker->suspendMonitoring();
    }
    ~Suspension()
    {
        if (m_watcher)
            m_watcher->resumeMonitoring();
        if (m_tracker)
            m_tracker->resumeMonitoring();
    }
    Suspension(const Suspension&) = delete;
    Suspension& operator=(const Suspension&) = delete;

private:
    ClipboardManager* m_watcher;
    TrackingFocusManager* m_tracker;
};

SystemAutomationManager& SystemAutomationManager::shared()
{
    auto& instance = sharedSlot();
    if (!instance)
        setShared(std::make_unique<SystemAutomationManager>(&ClipboardManager::shared(), TrackingFocusManager::installed()));
    return *instance;
}

void SystemAutomationManager::setShared(std::unique_ptr<SystemAutomationManager> manager)
{
    PasteAutomation::setShared(manager.get());
    sharedSlot() = std::move(manager);
}

SystemAutomationManager::SystemAutomationManager(ClipboardManager* watcher, TrackingFocusManager* tracker, Pause pause)
    : m_watcher(watcher)
    , m_tracker(tracker)
    , m_pause(std::move(pause))
{
}

void SystemAutomationManager::nestedEventLoopPause(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void SystemAutomationManager::requestAccessibilityPermission()
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Platform::accessibility().requestTrust(); }, Qt::QueuedConnection);
        return;
    }
    Platform::accessibility().requestTrust();
}

CaptureResult SystemAutomationManager::captureSelectedText(bool pressFoundKeyboardElsewhere)
{
    // The wait runs a nested event loop; a second capture must not start inside it.
    if (m_capturing)
        return {};
    const QScopedValueRollback guard(m_capturing, true);
    const auto front = Platform::workspace().otherFrontmostApplication();
    if (!front)
        return pressFoundKeyboardElsewhere ? selectionLeftBehind() : CaptureResult {};
    // Without synthetic input only what the element tells of its selection can be taken: reading it
    // sends no key and asks the desktop for nothing (the permission sheet asks, on the user's click).
    if (!Platform::accessibility().isTrusted())
        return selectedTextOf(focusedSelection(*front));
    return copySelectionViaPasteboard(*front);
}

CaptureResult SystemAutomationManager::selectionLeftBehind() const
{
    const auto left = m_tracker ? m_tracker->lastUserApp() : std::nullopt;
    if (!left)
        return {};
    const AccessibleElementRef element = m_tracker->capturedFocusedElement();
    const bool ofLeft = element && Platform::accessibility().processIdentifier(element) == left->processIdentifier;
    return selectionWithoutKey(*left, ofLeft ? selectionOf(element) : FocusedSelection {});
}

CaptureResult SystemAutomationManager::selectionWithoutKey(const RunningApplication& program, const FocusedSelection& selection) const
{
    if (CaptureResult primary = primarySelectionOf(program); primary.text)
        return primary;
    return selectedTextOf(selection);
}

SystemAutomationManager::FocusedSelection SystemAutomationManager::focusedSelection(const RunningApplication& front) const
{
    Accessibility& accessibility = Platform::accessibility();
    AccessibleElementRef element = accessibility.systemFocusedElement();
    if (!element && m_tracker)
        element = m_tracker->capturedFocusedElement();
    if (!element && !front.isCurrentProcess())
        element = accessibility.focusedElement(front.processIdentifier).value_or(nullptr);
    if (!element)
        return {};
    return selectionOf(element);
}

SystemAutomationManager::FocusedSelection SystemAutomationManager::selectionOf(const AccessibleElementRef& element)
{
    return { selectionStateOf(Platform::accessibility(), element).value_or(SelectionState::indeterminate), element };
}

CaptureResult SystemAutomationManager::selectedTextOf(const FocusedSelection& selection)
{
    if (selection.state != SelectionState::hasSelection)
        return {};
    return textOnly(Platform::accessibility().selectedText(selection.element));
}

SelectionState SystemAutomationManager::selectionState(const RunningApplication& front) const
{
    return focusedSelection(front).state;
}

CaptureResult SystemAutomationManager::primarySelectionOf(const RunningApplication& front) const
{
    const PrimarySelection::TextReader read = Platform::primarySelection().textReader(front.window);
    return textOnly(read ? readElsewhere(read) : std::nullopt);
}

CaptureResult SystemAutomationManager::copySelectionViaPasteboard(const RunningApplication& front)
{
    Accessibility& accessibility = Platform::accessibility();
    const FocusedSelection selection = focusedSelection(front);
    const auto role = selection.element ? accessibility.stringAttribute(selection.element, Accessibility::Attribute::Role) : std::nullopt;
    const TerminalKind terminal = terminalKindOf(front.windowClass, role);
    // Any key would reach the running program; what such a terminal selected sits in PRIMARY.
    if (terminal == TerminalKind::NoCopyShortcut)
        return primarySelectionOf(front);
    // Where the session tells every program's selection, no key is needed: the front program's
    // selection, else its focused element's; the synthetic copy comes last.
    if (Platform::primarySelection().tellsEveryProgramsSelection()) {
        if (CaptureResult selected = selectionWithoutKey(front, selection); selected.text)
            return selected;
    }

    Pasteboard& pasteboard = Platform::pasteboard();
    // A copy this program cannot see from the background could be neither waited for nor undone:
    // only the element can tell its selection, and the clipboard stays as it was.
    if (!pasteboard.seesCopiesInBackground())
        return selectedTextOf(selection);
    const auto snapshot = readContents(pasteboard.contents(), &SystemAutomationManager::snapshotPasteboard);
    if (!snapshot)
        return {};
    const qint64 before = pasteboard.changeCount();
    PasteboardCopyResult copy;
    {
        const Suspension suspension(m_watcher, m_tracker);
        const KeyEvents::Chord chord { KeyEvents::Key::C, true, terminal == TerminalKind::CopyShortcut };
        // The program lost the keyboard before the key (to the panel a start puts up): what it
        // selected is read where it sits.
        if (!Platform::keyEvents().post(chord, front.window))
            return selectionWithoutKey(front, selection);
        copy = waitForCopy(pasteboard, before);
        if (copy.didChange)
            pasteboard.writeItems(*snapshot);
    }
    // The text read is the old clipboard when no copy came: only the element itself can tell.
    if (selection.state == SelectionState::hasSelection && !copy.didChange)
        return selectedTextOf(selection);
    if (!copy.text || copy.text->isEmpty())
        return {};
    if (selection.state == SelectionState::hasSelection)
        return { copy.text, copy.richText };
    if (!copy.didChange || looksLikeWholeLineCopy(*copy.text))
        return {};
    return { copy.text, copy.richText };
}

std::optional<QList<PasteboardItem>> SystemAutomationManager::snapshotPasteboard(const PasteboardContents& pasteboard)
{
    if (!pasteboard.typesAreKnown())
        return std::nullopt;
    const QStringList types = pasteboard.types();
    const QList<PasteboardItem> items = pasteboard.items();
    QStringList copied;
    for (const PasteboardItem& item : items)
        copied += item.types();
    // A type whose data could not be read (its owner did not answer) would be lost by the restore.
    for (const QString& type : types) {
        if (!copied.contains(type))
            return std::nullopt;
    }
    return items;
}

SystemAutomationManager::PasteboardCopyResult SystemAutomationManager::waitForCopy(const Pasteboard& pasteboard,
                                                                                   qint64 changeCountBefore) const
{
    const Clock& clock = Platform::clock();
    const TimePoint deadline = clock.now() + copyDeadline;
    m_pause(firstLook);
    while (pasteboard.changeCount() == changeCountBefore && clock.now() < deadline)
        m_pause(lookInterval);
    // Only the values of the last look are used, so only that look reads them.
    const bool didChange = pasteboard.changeCount() != changeCountBefore;
    const PasteboardCapture::Settings settings = PasteboardCapture::Settings::current();
    PasteboardCopyResult copy = readContents(pasteboard.contents(), [settings](const PasteboardContents& contents) {
        return PasteboardCopyResult { contents.string(PasteboardType::string),
                                      settings.richText ? ClipboardRichText::createOnAnyThread(contents, settings.textColour) : std::nullopt,
                                      false };
    });
    copy.didChange = didChange;
    return copy;
}

bool SystemAutomationManager::looksLikeWholeLineCopy(const QString& text)
{
    // Characters are user-perceived: CR LF is one character and not a line feed.
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        characters << text.mid(start, end - start);
        start = end;
    }
    const QString lineFeed = QStringLiteral("\n");
    const auto lineFeeds = characters.count(lineFeed);
    return lineFeeds == 1 && characters.size() >= 2 && characters.last() == lineFeed;
}

// MARK: paste-back

// Keeps the paste gate closed while a paste is under way; opens it however the paste ends.
class SystemAutomationManager::GateRelease {
public:
    explicit GateRelease(SystemAutomationManager& manager)
        : m_manager(manager)
    {
    }
    ~GateRelease()
    {
        const std::lock_guard lock(m_manager.m_pasteGate);
        m_manager.m_pasteInProgress = false;
    }
    GateRelease(const GateRelease&) = delete;
    GateRelease& operator=(const GateRelease&) = delete;

private:
    SystemAutomationManager& m_manager;
};

bool SystemAutomationManager::admitPaste(std::chrono::nanoseconds uptime)
{
    const std::lock_guard lock(m_pasteGate);
    if (m_pasteInProgress || uptime - m_lastPasteAt < minimumPasteSpacing)
        return false;
    m_pasteInProgress = true;
    m_lastPasteAt = uptime;
    return true;
}

void SystemAutomationManager::prepareForPaste()
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { SystemAutomationManager::shared().prepareForPaste(); },
                                  Qt::QueuedConnection);
        return;
    }
    if (!AppSettings::isMainWindowPinned() && hideOwnPanels())
        announceHide();
}

bool SystemAutomationManager::pasteToTarget()
{
    if (!admitPaste(Platform::clock().uptime()))
        return false;
    const GateRelease release(*this);
    if (!Platform::accessibility().isTrusted())
        return false;
    const Pasteboard& pasteboard = Platform::pasteboard();
    if (!pasteboard.hasType(PasteboardType::string) && ImageCodec::decodableMimeTypes(pasteboard.types()).isEmpty())
        return false;
    const auto target = pasteTarget();
    if (!target)
        return false;
    if (!AppSettings::isMainWindowPinned() && hideOwnPanels())
        announceHide();
    const std::chrono::nanoseconds asked = Platform::clock().uptime();
    if (!restoreFocus(*target)) {
        qCWarning(lcApp) << "The paste is dropped: process" << target->processIdentifier << "did not take the keyboard back in"
                         << activationPatience.count() << "ms";
        return false;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Platform::clock().uptime() - asked);
    const bool posted = postCommandV(*target);
    qCDebug(lcApp) << "The paste keys" << (posted ? "went" : "could not go") << "to process" << target->processIdentifier
                   << waited.count() << "ms after it was asked to take the keyboard back";
    return posted;
}

std::optional<RunningApplication> SystemAutomationManager::pasteTarget() const
{
    if (m_tracker && m_tracker->lastUserApp())
        return m_tracker->lastUserApp();
    return Platform::workspace().otherFrontmostApplication();
}

bool SystemAutomationManager::hideOwnPanels()
{
    if (!m_panels)
        return false;
    WindowSystem& windows = Platform::windowSystem();
    const QList<QWindow*> panels { m_panels->mainPanelWindow(), m_panels->detailPanelWindow() };
    QWindow* key = windows.activeWindow();
    // The preferences window or a sheet in front: the user is not leaving for the target. No
    // window of ours with the keyboard still hides them: a Wayland compositor need not give the
    // keyboard to a panel the hot-key door showed.
    if (key && !panels.contains(key))
        return false;
    bool hidden = false;
    for (QWindow* panel : panels) {
        if (panel && windows.isVisible(panel)) {
            windows.orderOut(panel);
            hidden = true;
        }
    }
    return hidden;
}

void SystemAutomationManager::announceHide()
{
    Platform::mainScheduler().post([] { Q_EMIT PanelEvents::shared().windowDidHide(); });
}

AccessibleElementRef SystemAutomationManager::targetElement(const RunningApplication& target) const
{
    Accessibility& accessibility = Platform::accessibility();
    // The element captured last may belong to another program: focusing it would move the paste there.
    const AccessibleElementRef captured = m_tracker ? m_tracker->capturedFocusedElement() : nullptr;
    if (captured && accessibility.processIdentifier(captured) == target.processIdentifier)
        return captured;
    const AccessibleElementRef window = accessibility.focusedWindow(target.processIdentifier).value_or(nullptr);
    return window ? accessibility.focusedElement(window).value_or(nullptr) : nullptr;
}

bool SystemAutomationManager::restoreFocus(const RunningApplication& target)
{
    Workspace& workspace = Platform::workspace();
    if (!workspace.activate(target))
        return false;
    const Clock& clock = Platform::clock();
    const std::chrono::nanoseconds deadline = clock.uptime() + activationPatience;
    const auto isActive = [&] {
        // X servers reuse window ids of programs that quit: the process must match too.
        const auto front = workspace.frontmostApplication();
        return front && front->window == target.window && front->processIdentifier == target.processIdentifier;
    };
    while (!isActive()) {
        // Typing into whichever window is in front instead would be worse than not pasting.
        if (clock.uptime() >= deadline)
            return false;
        m_pause(lookInterval);
    }
    if (const AccessibleElementRef element = targetElement(target))
        Platform::accessibility().setFocused(element);
    return true;
}

bool SystemAutomationManager::postCommandV(const RunningApplication& target)
{
    const AccessibleElementRef element = targetElement(target);
    const auto role = element ? Platform::accessibility().stringAttribute(element, Accessibility::Attribute::Role) : std::nullopt;
    if (terminalKindOf(target.windowClass, role) == TerminalKind::None)
        return Platform::keyEvents().post({ KeyEvents::Key::V, true, false }, target.window);
    // Terminals paste PRIMARY on Shift+Insert; their Ctrl+Shift+V is our own hot key.
    if (const auto text = Platform::pasteboard().string(PasteboardType::string))
        Platform::primarySelection().setText(*text);
    return Platform::keyEvents().post({ KeyEvents::Key::Insert, false, true }, target.window);
}

void SystemAutomationManager::openAccessibilitySettings()
{
    struct SettingsProgram {
        const char* program;
        QStringList arguments;
    };
    static const std::vector<SettingsProgram> programs {
        { "gnome-control-center", { "universal-access" } },
        { "systemsettings", { "kcm_access" } },
        { "xfce4-accessibility-settings", {} },
        { "mate-at-properties", {} },
    };
    for (const SettingsProgram& candidate : programs) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(candidate.program));
        if (!path.isEmpty()) {
            QProcess::startDetached(path, candidate.arguments);
            return;
        }
    }
}
