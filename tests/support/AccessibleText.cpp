#include "AccessibleText.h"

#include <atspi/atspi.h>

namespace AccessibleText {

namespace {

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;

Object firstText(AtspiAccessible* node, int depth)
{
    if (depth > 30)
        return nullptr;
    GError* error = nullptr;
    if (atspi_accessible_get_role(node, &error) == ATSPI_ROLE_TEXT && !error && ATSPI_IS_TEXT(node))
        return Object(static_cast<AtspiAccessible*>(g_object_ref(node)));
    g_clear_error(&error);
    const int count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const Object child(atspi_accessible_get_child_at_index(node, i, &error));
        g_clear_error(&error);
        if (!child)
            continue;
        if (Object found = firstText(child.get(), depth + 1))
            return found;
    }
    return nullptr;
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
    return application ? firstText(application.get(), 0) : nullptr;
}

QString textOfElement(AtspiAccessible* node)
{
    if (!ATSPI_IS_TEXT(node))
        return {};
    GError* error = nullptr;
    gchar* characters = atspi_text_get_text(ATSPI_TEXT(node), 0, -1, &error);
    g_clear_error(&error);
    const QString result = QString::fromUtf8(characters);
    g_free(characters);
    return result;
}

bool showsIn(AtspiAccessible* node, const QString& wanted, int depth)
{
    if (depth > 30)
        return false;
    GError* error = nullptr;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    if (!showing)
        return false;
    gchar* name = atspi_accessible_get_name(node, &error);
    g_clear_error(&error);
    const bool named = QString::fromUtf8(name) == wanted;
    g_free(name);
    if (named || textOfElement(node) == wanted)
        return true;
    const int count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const Object child(atspi_accessible_get_child_at_index(node, i, &error));
        g_clear_error(&error);
        if (child && showsIn(child.get(), wanted, depth + 1))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> text(qint64 processIdentifier)
{
    const Object element = textOf(processIdentifier);
    if (!element)
        return std::nullopt;
    GError* error = nullptr;
    gchar* characters = atspi_text_get_text(ATSPI_TEXT(element.get()), 0, -1, &error);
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
    const Object application = applicationOf(processIdentifier);
    if (!application)
        return false;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(application.get(), &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const Object window(atspi_accessible_get_child_at_index(application.get(), i, &error));
        g_clear_error(&error);
        if (window && showsIn(window.get(), text, 0))
            return true;
    }
    return false;
}

bool select(qint64 processIdentifier, int start, int end)
{
    const Object element = textOf(processIdentifier);
    if (!element)
        return false;
    // A text without a selection yet takes a new one; one with a selection has it moved.
    GError* error = nullptr;
    bool done = atspi_text_set_selection(ATSPI_TEXT(element.get()), 0, start, end, &error);
    g_clear_error(&error);
    if (!done) {
        done = atspi_text_add_selection(ATSPI_TEXT(element.get()), start, end, &error);
        g_clear_error(&error);
    }
    return done;
}

} // namespace AccessibleText
