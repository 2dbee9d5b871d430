// Prints the accessibility tree that one process shows on the desktop's AT-SPI bus, one object a
// line: "<focusable> <showing>\t<role>\t<name>\t<names of its ancestors>". The process is named
// by its id; nothing is printed when it shows no application. With "--focused" after the id, only
// the objects that have the keyboard focus (and the containers that say so with them).
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int maximumDepth = 40;

std::string text(gchar* owned)
{
    std::string result = owned ? owned : "";
    g_free(owned);
    // One line per object: line breaks and tabs of a name become spaces.
    for (char& c : result) {
        if (c == '\n' || c == '\t' || c == '\r')
            c = ' ';
    }
    return result;
}

void print(AtspiAccessible* object, const std::string& ancestors, int depth, bool onlyFocused)
{
    const std::string name = text(atspi_accessible_get_name(object, nullptr));
    const std::string role = text(atspi_accessible_get_role_name(object, nullptr));
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool focusable = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states)
        g_object_unref(states);
    if (focused || !onlyFocused)
        std::printf("%d %d\t%s\t%s\t%s\n", focusable, showing, role.c_str(), name.c_str(), ancestors.c_str());
    if (depth >= maximumDepth)
        return;
    const std::string path = ancestors + "/" + (name.empty() ? role : name);
    const int children = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < children; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr)) {
            print(child, path, depth + 1, onlyFocused);
            g_object_unref(child);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "--focused"))
        return 2;
    const bool onlyFocused = argc == 3;
    const guint pid = guint(std::strtoul(argv[1], nullptr, 10));
    if (atspi_init() > 1)
        return 1;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == pid)
            print(app, "", 0, onlyFocused);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return 0;
}
