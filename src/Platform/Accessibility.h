#pragma once

#include "ChangeNotifier.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// An element of another program's user interface (a window, a text field, …) as the
// accessibility service knows it. Each implementation keeps its own handle behind it.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
};
using AccessibleElementRef = std::shared_ptr<const AccessibleElement>;

// What other programs tell about their user interfaces, and whether this program may act on them
// with synthetic input. Element reads answer "unknown" (none) when the service is off, the program
// does not answer, or the element has no such value. Main thread only.
class Accessibility {
public:
    enum class Attribute { Title, URL, DocumentURL, Document, Role, PlaceholderValue, Description, Help };

    virtual ~Accessibility() = default;

    // Whether synthetic keys can reach other programs.
    virtual bool isTrusted() const = 0;
    // Asks the desktop to switch its accessibility service on; nothing when it is on already.
    virtual void requestTrust() = 0;
    // Why synthetic keys cannot reach other programs where switching accessibility on would not
    // help (a desktop without a way for them), for the user; empty elsewhere.
    virtual QString untrustedReason() const { return {}; }
    // Whether requestTrust() shows a question of the desktop's own (a portal asking whether this
    // program may control the keyboard) rather than switching accessibility on.
    virtual bool desktopAsksForTrust() const { return false; }

    // The element that has the keyboard focus on the desktop; null when none is known.
    virtual AccessibleElementRef systemFocusedElement() = 0;
    // Signals that the keyboard focus moved to another element, in any program.
    ChangeNotifier& focusNotifier() { return m_focusNotifier; }
    // Runs `then` once the focus moves that programs told before this call are taken in: the focus
    // reaches this program by messages of its own, which may still be on their way when a copy made
    // right after the move arrives. Never waits long; at once where nothing can be on its way.
    virtual void afterPendingFocusChanges(std::function<void()> then) { then(); }
    // The focused window and the focused element of the program with this process id. None: the
    // program could not be asked; a null element: it answered that there is none.
    virtual std::optional<AccessibleElementRef> focusedWindow(qint64 processIdentifier) = 0;
    virtual std::optional<AccessibleElementRef> focusedElement(qint64 processIdentifier) = 0;
    // The focused element inside a window, with the same meaning of none and null.
    virtual std::optional<AccessibleElementRef> focusedElement(const AccessibleElementRef& window) = 0;

    // The value of an attribute as text, untrimmed; roles are named like "AXTextField".
    virtual std::optional<QString> stringAttribute(const AccessibleElementRef& element, Attribute attribute) = 0;
    // The length of the selected text range (0: only a caret).
    virtual std::optional<qint64> selectedTextRange(const AccessibleElementRef& element) = 0;
    // The lengths of every selected range.
    virtual std::optional<QList<qint64>> selectedTextRanges(const AccessibleElementRef& element) = 0;
    virtual std::optional<QString> selectedText(const AccessibleElementRef& element) = 0;
    // The process that shows the element; 0 when unknown.
    virtual qint64 processIdentifier(const AccessibleElementRef& element) = 0;
    // Gives the element the keyboard focus; false when that did not work.
    virtual bool setFocused(const AccessibleElementRef& element) = 0;

private:
    ChangeNotifier m_focusNotifier;
};
