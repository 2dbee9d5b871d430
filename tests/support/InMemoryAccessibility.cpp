/*
 * Answers accessibility queries from values that tests put into public fields. Queries by process
 * look in the table of programs, and queries by element go through fields() to reach the test's
 * own element type. Focus changes can be held back: callers of afterPendingFocusChanges() then
 * queue up until deliverFocusMoves() runs.
 */
#include "InMemoryAccessibility.h"

#include <utility>

namespace {

// Null for a null reference as well as for an element of another type, so the callers treat both
// as an element that does not answer.
const InMemoryAccessibleElement* fields(const AccessibleElementRef& element)
{
    return dynamic_cast<const InMemoryAccessibleElement*>(element.get());
}

} // namespace

std::optional<AccessibleElementRef> InMemoryAccessibility::focusedWindow(qint64 processIdentifier)
{
    const auto found = programs.constFind(processIdentifier);
    return found == programs.cend() ? std::nullopt : found->focusedWindow;
}

std::optional<AccessibleElementRef> InMemoryAccessibility::focusedElement(qint64 processIdentifier)
{
    const auto found = programs.constFind(processIdentifier);
    return found == programs.cend() ? std::nullopt : found->focusedElement;
}

std::optional<AccessibleElementRef> InMemoryAccessibility::focusedElement(const AccessibleElementRef& window)
{
    const auto* element = fields(window);
    return element ? element->focusedElement : std::nullopt;
}

std::optional<QString> InMemoryAccessibility::stringAttribute(const AccessibleElementRef& element, Attribute attribute)
{
    // An attribute set to an empty string still answers; only one missing from the hash gives
    // none.
    const auto* values = fields(element);
    if (!values || !values->attributes.contains(attribute))
        return std::nullopt;
    return values->attributes.value(attribute);
}

std::optional<qint64> InMemoryAccessibility::selectedTextRange(const AccessibleElementRef& element)
{
    const auto* values = fields(element);
    return values ? values->selectedTextRange : std::nullopt;
}

std::optional<QList<qint64>> InMemoryAccessibility::selectedTextRanges(const AccessibleElementRef& element)
{
    const auto* values = fields(element);
    return values ? values->selectedTextRanges : std::nullopt;
}

std::optional<QString> InMemoryAccessibility::selectedText(const AccessibleElementRef& element)
{
    const auto* values = fields(element);
    return values ? values->selectedText : std::nullopt;
}

qint64 InMemoryAccessibility::processIdentifier(const AccessibleElementRef& element)
{
    const auto* values = fields(element);
    return values ? values->processIdentifier : 0;
}

bool InMemoryAccessibility::setFocused(const AccessibleElementRef& element)
{
    // Recorded before the element is checked, so requests that fail show up in the list too.
    focusRequests << element;
    return fields(element) != nullptr;
}

void InMemoryAccessibility::afterPendingFocusChanges(std::function<void()> then)
{
    if (focusMovesOnTheirWay.isEmpty())
        then();
    else
        m_waitingForFocusMoves << std::move(then);
}

void InMemoryAccessibility::deliverFocusMoves()
{
    // The list is emptied before the loop, so a move that queues another one leaves it for the
    // next delivery and does not disturb the iteration. Listeners are told after each move and see
    // the state it left.
    for (const auto& move : std::exchange(focusMovesOnTheirWay, {})) {
        move();
        focusNotifier().notify();
    }
    // Runs after all the moves above. A waiting caller may ask to wait again, since the list being
    // walked is no longer the member.
    for (const auto& then : std::exchange(m_waitingForFocusMoves, {}))
        then();
}
