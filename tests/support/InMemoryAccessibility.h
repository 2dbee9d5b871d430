#pragma once

#include "Platform/Accessibility.h"

#include <QHash>

// An element that tests set up; absent values do not answer.
struct InMemoryAccessibleElement : AccessibleElement {
    QHash<Accessibility::Attribute, QString> attributes;
    std::optional<qint64> selectedTextRange;
    std::optional<QList<qint64>> selectedTextRanges;
    std::optional<QString> selectedText;
    std::optional<AccessibleElementRef> focusedElement;
    qint64 processIdentifier = 0;
};

// Accessibility as tests set it up: programs by process id, their focused window and element.
class InMemoryAccessibility : public Accessibility {
public:
    struct Program {
        std::optional<AccessibleElementRef> focusedWindow;
        std::optional<AccessibleElementRef> focusedElement;
    };

    bool isTrusted() const override { return trusted; }
    void requestTrust() override { ++trustRequests; }
    QString untrustedReason() const override { return trusted ? QString() : reason; }
    bool desktopAsksForTrust() const override { return !trusted && desktopAsks; }
    AccessibleElementRef systemFocusedElement() override { return systemFocused; }
    std::optional<AccessibleElementRef> focusedWindow(qint64 processIdentifier) override;
    std::optional<AccessibleElementRef> focusedElement(qint64 processIdentifier) override;
    std::optional<AccessibleElementRef> focusedElement(const AccessibleElementRef& window) override;
    std::optional<QString> stringAttribute(const AccessibleElementRef& element, Attribute attribute) override;
    std::optional<qint64> selectedTextRange(const AccessibleElementRef& element) override;
    std::optional<QList<qint64>> selectedTextRanges(const AccessibleElementRef& element) override;
    std::optional<QString> selectedText(const AccessibleElementRef& element) override;
    qint64 processIdentifier(const AccessibleElementRef& element) override;
    bool setFocused(const AccessibleElementRef& element) override;
    // At once, unless focus moves are on their way: then once deliverFocusMoves() took them in.
    void afterPendingFocusChanges(std::function<void()> then) override;
    // Applies the focus moves on their way in order, telling each, then runs the callers waiting for them.
    void deliverFocusMoves();

    bool trusted = false;
    int trustRequests = 0;
    QString reason;
    bool desktopAsks = false;
    AccessibleElementRef systemFocused;
    QHash<qint64, Program> programs;
    // The elements given the focus, in order.
    QList<AccessibleElementRef> focusRequests;
    // Moves of the focus that programs told but that have not reached this program yet.
    QList<std::function<void()>> focusMovesOnTheirWay;

private:
    QList<std::function<void()>> m_waitingForFocusMoves;
};
