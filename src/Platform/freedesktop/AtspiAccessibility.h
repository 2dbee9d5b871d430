#pragma once

#include "Platform/Accessibility.h"

#include "Platform/x11/XTestKeyEvents.h"

#include <QHash>
#include <functional>
#include <chrono>

struct _AtspiAccessible;
struct _AtspiEvent;
struct _AtspiEventListener;
struct _GError;
using GError = _GError;

// Accessibility through AT-SPI2 (libatspi), dispatched by Qt's GLib event loop. Which element
// has the focus, and in which window, comes from the focus events that programs send; a program
// not heard from yet is asked in one call, never walked element by element. Every call into a program gives up after `callTimeout`; a program that timed out is
// not asked again for `hungProgramPause`, so a hung program never stalls the caller twice in a row.
// Trust means synthetic keys can be posted (XTest on X11, the session's key path elsewhere);
// without AT-SPI every element read answers none.
class AtspiAccessibility : public Accessibility {
public:
    // How synthetic keys reach other programs.
    struct KeyAccess {
        // Whether they reach them now.
        std::function<bool()> reachesPrograms = &XTestKeyEvents::isAvailable;
        // Why they do not, where switching accessibility on would not help; none: nothing to say.
        std::function<QString()> untrustedReason;
        // Where the desktop asks the user first: shows its question.
        std::function<void()> askDesktop;
    };

    AtspiAccessibility();
    explicit AtspiAccessibility(KeyAccess keys);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isTrusted() const override;
    void requestTrust() override;
    QString untrustedReason() const override;
    bool desktopAsksForTrust() const override { return !isTrusted() && bool(m_keys.askDesktop); }
    AccessibleElementRef systemFocusedElement() override { return m_systemFocused; }
    // After a round trip to the accessibility bus, which has passed on every event sent before it.
    void afterPendingFocusChanges(std::function<void()> then) override;
    std::optional<AccessibleElementRef> focusedWindow(qint64 processIdentifier) override;
    std::optional<AccessibleElementRef> focusedElement(qint64 processIdentifier) override;
    std::optional<AccessibleElementRef> focusedElement(const AccessibleElementRef& window) override;
    std::optional<QString> stringAttribute(const AccessibleElementRef& element, Attribute attribute) override;
    std::optional<qint64> selectedTextRange(const AccessibleElementRef& element) override;
    std::optional<QList<qint64>> selectedTextRanges(const AccessibleElementRef& element) override;
    std::optional<QString> selectedText(const AccessibleElementRef& element) override;
    qint64 processIdentifier(const AccessibleElementRef& element) override;
    bool setFocused(const AccessibleElementRef& element) override;

    // Whether the program is being left alone after a call to it timed out.
    bool isSkipped(qint64 processIdentifier) const;

    static constexpr std::chrono::milliseconds callTimeout { 150 };
    static constexpr std::chrono::seconds hungProgramPause { 3 };
    // The longest a caller of afterPendingFocusChanges waits for a slow bus.
    static constexpr std::chrono::milliseconds focusSettleTimeout { 500 };

private:
    struct Program {
        AccessibleElementRef window;
        AccessibleElementRef element;
    };

    static void onEvent(_AtspiEvent* event, void* self);
    void handle(_AtspiEvent* event);
    // Records the program's focused element and its window.
    AccessibleElementRef remember(_AtspiAccessible* focused, qint64 processIdentifier);
    // The program's focus as last told, or as it answers when it has told nothing yet.
    const Program* program(qint64 processIdentifier);
    bool askFocus(qint64 processIdentifier);
    // The element when its program may be asked now.
    _AtspiAccessible* reachable(const AccessibleElementRef& element) const;
    // True when the call succeeded; a call that failed after waiting out its time pauses the program.
    bool succeeded(const AccessibleElementRef& element, GError* error, std::chrono::steady_clock::time_point started);
    bool succeeded(qint64 processIdentifier, GError* error, std::chrono::steady_clock::time_point started);

    bool m_started = false;
    _AtspiEventListener* m_listener = nullptr;
    KeyAccess m_keys;
    AccessibleElementRef m_systemFocused;
    QHash<qint64, Program> m_programs;
    QHash<qint64, std::chrono::steady_clock::time_point> m_skippedUntil;
};
