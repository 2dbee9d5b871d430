/*
 * Turns change signals from the workspace and the accessibility layer into a remembered
 * application and focused element, and reads the details of a focus on request. Both signals end
 * in `queueUpdate`, which keeps at most one task waiting in the main scheduler; that task runs
 * `updateFrontApp`, which stores the application, emits the signal and then reads its focused
 * element. Starting, stopping and suspending decide whether updates get through.
 * `currentTargetApp` and `accessibilityContext` ask the platform afresh and fall back on the
 * stored values.
 */
#include "TrackingFocusManager.h"

#include "Model/ClipboardSourceContext.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>

namespace {

using Attribute = Accessibility::Attribute;

constexpr int attributeMaxLength = 2000;
constexpr int roleMaxLength = 120;

// A null element gives no value, so callers can pass on a failed lookup unchecked.
std::optional<QString> attributeString(Accessibility& accessibility, const AccessibleElementRef& element, Attribute attribute)
{
    if (!element)
        return std::nullopt;
    return ClipboardSourceContext::normalized(accessibility.stringAttribute(element, attribute), attributeMaxLength);
}

// The first attribute that gives a string, trying each element with every name in turn.
std::optional<QString> firstString(Accessibility& accessibility, std::initializer_list<AccessibleElementRef> elements,
                                   std::initializer_list<Attribute> attributes)
{
    for (const AccessibleElementRef& element : elements) {
        for (const Attribute attribute : attributes) {
            if (auto value = attributeString(accessibility, element, attribute))
                return value;
        }
    }
    return std::nullopt;
}

// Folds "no answer" into "answered with null", so that one null test covers both.
AccessibleElementRef elementOrNull(const std::optional<AccessibleElementRef>& element)
{
    return element.value_or(nullptr);
}

} // namespace

TrackingFocusManager* TrackingFocusManager::installed()
{
    return dynamic_cast<TrackingFocusManager*>(&FocusManager::shared());
}

void TrackingFocusManager::startMonitoring()
{
    // Drops the connections of an earlier start; otherwise each change would call `queueUpdate`
    // twice.
    stopMonitoring();
    m_monitoring = true;
    m_changes << connect(&Platform::workspace().frontmostApplicationNotifier(), &ChangeNotifier::changed, this,
                         &TrackingFocusManager::queueUpdate);
    m_changes << connect(&Platform::accessibility().focusNotifier(), &ChangeNotifier::changed, this,
                         &TrackingFocusManager::queueUpdate);
    // Does nothing while suspended; `resumeMonitoring` then brings the first update.
    queueUpdate();
}

void TrackingFocusManager::stopMonitoring()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_changes))
        disconnect(connection);
    m_changes.clear();
    m_monitoring = false;
}

void TrackingFocusManager::suspendMonitoring() { m_suspended = true; }

void TrackingFocusManager::resumeMonitoring()
{
    m_suspended = false;
    queueUpdate();
}

void TrackingFocusManager::queueUpdate()
{
    if (!isMonitoring() || m_updateQueued)
        return;
    // Stays set until the task runs: three changes before that still make one update.
    m_updateQueued = true;
    Platform::mainScheduler().post([self = QPointer<TrackingFocusManager>(this)] {
        if (!self)
            return;
        // Cleared before the update, so a change that arrives during it can queue the next one.
        self->m_updateQueued = false;
        // Asked again because monitoring may have been stopped or suspended since the task was
        // posted.
        if (self->isMonitoring())
            self->updateFrontApp();
    });
}

void TrackingFocusManager::updateFrontApp()
{
    const auto front = Platform::workspace().otherFrontmostApplication();
    // With no other application in front, the last one is kept, which is what leaves a paste
    // target.
    if (!front)
        return;
    m_lastUserApp = front;
    Q_EMIT lastUserAppChanged();
    captureFocusedElement(*front);
}

void TrackingFocusManager::captureFocusedElement(const RunningApplication& application)
{
    Accessibility& accessibility = Platform::accessibility();
    const auto window = accessibility.focusedWindow(application.processIdentifier);
    if (!window || !*window)
        return;
    const auto element = accessibility.focusedElement(*window);
    // A missing answer keeps the earlier capture; an answer of null is stored and clears it.
    if (!element)
        return;
    m_capturedFocusedElement = *element;
}

void TrackingFocusManager::setLastUserApp(const std::optional<RunningApplication>& application)
{
    if (!application || application->isCurrentProcess())
        return;
    m_lastUserApp = application;
    Q_EMIT lastUserAppChanged();
}

std::optional<RunningApplication> TrackingFocusManager::currentTargetApp() const
{
    // Asked live first, since `m_lastUserApp` lags behind while an update is queued or monitoring
    // is suspended.
    if (auto front = Platform::workspace().otherFrontmostApplication())
        return front;
    return m_lastUserApp;
}

void TrackingFocusManager::afterPendingFocusChanges(std::function<void()> then) const
{
    Platform::accessibility().afterPendingFocusChanges(std::move(then));
}

FocusManager::AccessibilityContext TrackingFocusManager::accessibilityContext(const RunningApplication& application) const
{
    Accessibility& accessibility = Platform::accessibility();
    if (!accessibility.isTrusted())
        return {};
    const AccessibleElementRef window = elementOrNull(accessibility.focusedWindow(application.processIdentifier));
    // Looks from the narrowest source to the widest: the focused window's element, then the
    // process's, then the one captured at the last update.
    AccessibleElementRef element = window ? elementOrNull(accessibility.focusedElement(window)) : nullptr;
    if (!element)
        element = elementOrNull(accessibility.focusedElement(application.processIdentifier));
    if (!element)
        element = m_capturedFocusedElement;

    AccessibilityContext context;
    context.windowTitle = attributeString(accessibility, window, Attribute::Title);
    // Programs without accessibility still name their window to the window manager.
    if (!context.windowTitle)
        context.windowTitle = ClipboardSourceContext::normalized(application.windowTitle, attributeMaxLength);
    // The element goes first and tries both names before the window is asked, so its DocumentURL
    // wins over the window's URL.
    context.urlString = firstString(accessibility, { element, window }, { Attribute::URL, Attribute::DocumentURL });
    // Here the window goes first: its document wins over one named by the element.
    context.document = firstString(accessibility, { window, element }, { Attribute::Document });
    if (auto role = attributeString(accessibility, element, Attribute::Role)) {
        // The stored role has no prefix: "AXTextField" becomes "TextField".
        if (role->startsWith(QLatin1String("AX")))
            role = role->mid(2);
        context.elementRole = ClipboardSourceContext::normalized(role, roleMaxLength);
    }
    context.elementTitle = firstString(accessibility, { element }, { Attribute::Title, Attribute::PlaceholderValue });
    context.elementDescription = firstString(accessibility, { element }, { Attribute::Description, Attribute::Help });
    return context;
}
