/*
 * Finds a running program in the AT-SPI tree by its process id, then reads, searches or selects in
 * its elements. Each public call starts again from the desktop through applicationOf, so no
 * element is kept from one call to the next. One depth-first walk, forEachIn, serves the element
 * searches, and finder turns a predicate into its visitor. text, select and has look through the
 * application whether or not elements are on screen, while shows, focusedText and shownNames go
 * window by window and pass over what is not showing.
 */
#include "AccessibleText.h"

#include <atspi/atspi.h>

#include <functional>

namespace AccessibleText {

namespace {

// The AT-SPI getters used here hand over a reference that the caller must release, and Object does
// so when it goes out of scope. unique_ptr does not call its deleter on null, so a getter that
// returned nothing needs no check here.
struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;

bool isText(AtspiAccessible* node)
{
    GError* error = nullptr;
    // The role call has to come first, since `error` means something only after it; the order of
    // && guarantees that.
    const bool text = atspi_accessible_get_role(node, &error) == ATSPI_ROLE_TEXT && !error && ATSPI_IS_TEXT(node);
    g_clear_error(&error);
    return text;
}

bool hasState(AtspiAccessible* node, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    // An element that gives no state set counts as not having the state.
    const bool has = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return has;
}

enum class Walk { on, stop };
using Visitor = std::function<Walk(AtspiAccessible*)>;

// Shows `visit` the element and those below it, depth first, until it stops the walk; only those
// on screen when `showingOnly`. Walk::stop when `visit` stopped it.
Walk forEachIn(AtspiAccessible* node, const Visitor& visit, bool showingOnly, int depth = 0)
{
    // The root has depth 0, so elements down to depth 30 are visited, which also ends a walk
    // through a tree that loops back on itself. An element that is not showing hides its whole
    // subtree from the walk, but the answer is still Walk::on, so that its siblings get their
    // turn.
    if (depth > 30 || (showingOnly && !hasState(node, ATSPI_STATE_SHOWING)))
        return Walk::on;
    if (visit(node) == Walk::stop)
        return Walk::stop;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const Object child(atspi_accessible_get_child_at_index(node, i, &error));
        // GLib calls want a null GError on entry, so the one variable is cleared after each use,
        // before the recursion and the next child.
        g_clear_error(&error);
        // The other program can drop a child between the count and this fetch; a null child is
        // passed over.
        if (child && forEachIn(child.get(), visit, showingOnly, depth + 1) == Walk::stop)
            return Walk::stop;
    }
    return Walk::on;
}

// A visitor that stops at the first element for which `wanted` holds and keeps it in `found`.
Visitor finder(const std::function<bool(AtspiAccessible*)>& wanted, Object& found)
{
    // Both captures are references: `wanted` and `found` must live until the walk is over, so this
    // visitor must not be stored.
    return [&wanted, &found](AtspiAccessible* node) {
        if (!wanted(node))
            return Walk::on;
        // The walk releases its own reference to the child as it unwinds, so the result needs one
        // of its own.
        found = Object(static_cast<AtspiAccessible*>(g_object_ref(node)));
        return Walk::stop;
    };
}

// The first element, depth first, for which `wanted` holds; only among those on screen when
// `showingOnly`.
Object findIn(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& wanted, bool showingOnly)
{
    Object found;
    forEachIn(node, finder(wanted, found), showingOnly);
    return found;
}

Object applicationOf(qint64 processIdentifier)
{
    atspi_init();
    const Object desktop(atspi_get_desktop(0));
    GError* error = nullptr;
    const int count = desktop ? atspi_accessible_get_child_count(desktop.get(), &error) : 0;
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const Object application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        g_clear_error(&error);
        // An application that went away is null and is skipped before its process id is asked for.
        // The first one with the right id wins.
        if (!application || atspi_accessible_get_process_id(application.get(), &error) != processIdentifier) {
            g_clear_error(&error);
            continue;
        }
        return Object(static_cast<AtspiAccessible*>(g_object_ref(application.get())));
    }
    return nullptr;
}

Object textOf(qint64 processIdentifier)
{
    const Object application = applicationOf(processIdentifier);
    // The search is not limited to showing elements, so a text element that does not report itself
    // as showing is found too.
    return application ? findIn(application.get(), &isText, false) : nullptr;
}

QString textOfElement(AtspiAccessible* node)
{
    if (!ATSPI_IS_TEXT(node))
        return {};
    GError* error = nullptr;
    // The range 0 to -1 means the whole text. On failure the pointer stays null, which fromUtf8
    // turns into an empty string and g_free accepts, so here a failed read looks like an empty
    // text.
    gchar* characters = atspi_text_get_text(ATSPI_TEXT(node), 0, -1, &error);
    g_clear_error(&error);
    const QString result = QString::fromUtf8(characters);
    g_free(characters);
    return result;
}

bool namedOrHolding(AtspiAccessible* node, const QString& wanted)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(node, &error);
    g_clear_error(&error);
    const bool named = QString::fromUtf8(name) == wanted;
    g_free(name);
    // The text is fetched only when the name differs, which saves a call to the other program.
    return named || textOfElement(node) == wanted;
}

// Shows `visit` the program's windows until it stops the walk.
void forEachWindow(qint64 processIdentifier, const Visitor& visit)
{
    const Object application = applicationOf(processIdentifier);
    GError* error = nullptr;
    // The application's direct children are taken as its windows, showing or not.
    const int count = application ? atspi_accessible_get_child_count(application.get(), &error) : 0;
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const Object window(atspi_accessible_get_child_at_index(application.get(), i, &error));
        g_clear_error(&error);
        if (window && visit(window.get()) == Walk::stop)
            return;
    }
}

// Shows `visit` the elements on screen in the program's windows, window by window, until it stops
// the walk.
void forEachInWindows(qint64 processIdentifier, const Visitor& visit)
{
    // forEachIn's answer goes straight back to forEachWindow, so a stop inside one window also
    // keeps the later windows from being visited.
    forEachWindow(processIdentifier, [&visit](AtspiAccessible* window) { return forEachIn(window, visit, true); });
}

// The first element on screen in one of the program's windows for which `wanted` holds.
Object findInWindows(qint64 processIdentifier, const std::function<bool(AtspiAccessible*)>& wanted)
{
    Object found;
    forEachInWindows(processIdentifier, finder(wanted, found));
    return found;
}

} // namespace

std::optional<QString> text(qint64 processIdentifier)
{
    const Object element = textOf(processIdentifier);
    if (!element)
        return std::nullopt;
    GError* error = nullptr;
    gchar* characters = atspi_text_get_text(ATSPI_TEXT(element.get()), 0, -1, &error);
    // Unlike textOfElement, a failed read gives nullopt, so the caller can tell it from an empty
    // field.
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    const QString result = QString::fromUtf8(characters);
    g_free(characters);
    return result;
}

bool shows(qint64 processIdentifier, const QString& text)
{
    return findInWindows(processIdentifier, [&text](AtspiAccessible* node) { return namedOrHolding(node, text); }) != nullptr;
}

std::optional<QString> focusedText(qint64 processIdentifier, Lines lines)
{
    // The focused element's containers say they are focused too.
    const Object focused = findInWindows(processIdentifier, [](AtspiAccessible* node) { return isText(node) && hasState(node, ATSPI_STATE_FOCUSED); });
    // Lines::many wants the multi-line state and Lines::one wants it absent: for a multi-line
    // field asked for as Lines::one, true != false holds and the answer is nullopt.
    if (!focused || hasState(focused.get(), ATSPI_STATE_MULTI_LINE) != (lines == Lines::many))
        return std::nullopt;
    return textOfElement(focused.get());
}

QStringList shownNames(qint64 processIdentifier)
{
    constexpr qsizetype most = 40;
    QStringList names;
    forEachInWindows(processIdentifier, [&names](AtspiAccessible* node) {
        GError* error = nullptr;
        gchar* name = atspi_accessible_get_name(node, &error);
        g_clear_error(&error);
        const QString text = QString::fromUtf8(name);
        g_free(name);
        // Unnamed elements do not count towards the forty; names are cut to 80 characters, and the
        // walk ends right after the fortieth is added.
        if (!text.isEmpty())
            names.append(text.left(80));
        return names.size() < most ? Walk::on : Walk::stop;
    });
    return names;
}

bool has(qint64 processIdentifier, const QString& name, State state)
{
    const Object application = applicationOf(processIdentifier);
    const AtspiStateType wanted = state == State::focused ? ATSPI_STATE_FOCUSED : ATSPI_STATE_CHECKED;
    // The state is part of the predicate, so the search goes on past an element of the same name
    // that is not in that state.
    return application && findIn(application.get(), [&](AtspiAccessible* node) { return namedOrHolding(node, name) && hasState(node, wanted); }, false);
}

bool hasActiveWindow(qint64 processIdentifier)
{
    bool active = false;
    forEachWindow(processIdentifier, [&active](AtspiAccessible* window) {
        // Each window overwrites the answer, and stopping at the first active one keeps a later
        // window from resetting it.
        active = hasState(window, ATSPI_STATE_ACTIVE);
        return active ? Walk::stop : Walk::on;
    });
    return active;
}

bool select(qint64 processIdentifier, int start, int end)
{
    const Object element = textOf(processIdentifier);
    if (!element)
        return false;
    // A text without a selection yet takes a new one; one with a selection has it moved.
    GError* error = nullptr;
    // Selection number 0 is the first one. A failure here is not final, so its error is dropped
    // and cleared for the second attempt.
    bool done = atspi_text_set_selection(ATSPI_TEXT(element.get()), 0, start, end, &error);
    g_clear_error(&error);
    if (!done) {
        done = atspi_text_add_selection(ATSPI_TEXT(element.get()), start, end, &error);
        g_clear_error(&error);
    }
    return done;
}

} // namespace AccessibleText
