#include "AtspiAccessibility.h"

#include "Platform/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <utility>

namespace {

using SteadyClock = std::chrono::steady_clock;

// An element of AT-SPI with the process that shows it, learnt once when it was first seen.
struct AtspiElement : AccessibleElement {
    AtspiElement(AtspiAccessible* accessible, qint64 pid)
        : object(accessible)
        , processIdentifier(pid)
    {
        g_object_ref(object);
    }
    ~AtspiElement() override { g_object_unref(object); }
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    AtspiAccessible* object;
    qint64 processIdentifier;
};

constexpr const char* focusEvent = "object:state-changed:focused";

// The window that holds an element: its ancestor whose parent is the application. Parents and
// roles come from libatspi's cache of the program's tree, filled when the program announced them.
AtspiAccessible* topLevelOf(AtspiAccessible* element)
{
    auto* current = static_cast<AtspiAccessible*>(g_object_ref(element));
    for (int depth = 0; depth < 64; ++depth) {
        AtspiAccessible* parent = atspi_accessible_get_parent(current, nullptr);
        if (!parent)
            break;
        if (atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION) {
            g_object_unref(parent);
            return current;
        }
        g_object_unref(current);
        current = parent;
    }
    g_object_unref(current);
    return nullptr;
}

// The first element of a program's tree that has the focus, in one call however deep the tree.
AtspiAccessible* firstFocused(AtspiAccessible* application, GError** error)
{
    AtspiCollection* collection = atspi_accessible_get_collection_iface(application);
    if (!collection)
        return nullptr;
    AtspiStateSet* focused = atspi_state_set_new(nullptr);
    atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(focused, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
                                                nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    GArray* matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error);
    g_object_unref(rule);
    g_object_unref(focused);
    g_object_unref(collection);
    if (!matches)
        return nullptr;
    AtspiAccessible* first = matches->len > 0 ? g_array_index(matches, AtspiAccessible*, 0) : nullptr;
    for (guint index = 1; index < matches->len; ++index)
        g_object_unref(g_array_index(matches, AtspiAccessible*, index));
    g_array_free(matches, TRUE);
    return first;
}

const AtspiElement* atspiElement(const AccessibleElementRef& element)
{
    return dynamic_cast<const AtspiElement*>(element.get());
}

// Takes a string that libatspi allocated.
std::optional<QString> taken(gchar* text)
{
    if (!text)
        return std::nullopt;
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Role names as the rest of the program knows them ("AXTextField"); a role without an equivalent
// becomes "AX" and its AT-SPI name in one capitalised word ("push button" → "AXPushButton").
QString roleName(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXSecureTextField");
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
        return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_DOCUMENT_WEB:
        return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_PUSH_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return QStringLiteral("AXWindow");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return QStringLiteral("AXStaticText");
    default:
        break;
    }
    const std::optional<QString> name = taken(atspi_role_get_name(role));
    QString result = QStringLiteral("AX");
    for (const QString& word : name.value_or(QString()).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result += word.left(1).toUpper() + word.mid(1);
    return result;
}

// A caller waiting for the focus moves told before its call: run once, by whichever comes first,
// the bus's answer or the time limit.
struct FocusWait {
    std::function<void()> then;

    void finish()
    {
        if (auto run = std::exchange(then, nullptr))
            run();
    }
};
using SharedFocusWait = std::shared_ptr<FocusWait>;

gboolean finishFocusWait(gpointer wait)
{
    (*static_cast<SharedFocusWait*>(wait))->finish();
    return G_SOURCE_REMOVE;
}

void deleteFocusWait(void* wait) { delete static_cast<SharedFocusWait*>(wait); }

// Every message the bus sent before its answer is read by now, but libatspi hands events to the
// listener from an idle callback of its own: a callback of lower priority runs after those.
void focusBusAnswered(DBusPendingCall*, void* wait)
{
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE + 1, &finishFocusWait,
                    new SharedFocusWait(*static_cast<SharedFocusWait*>(wait)), &deleteFocusWait);
}

} // namespace

AtspiAccessibility::AtspiAccessibility()
    : AtspiAccessibility(KeyAccess {})
{
}

AtspiAccessibility::AtspiAccessibility(KeyAccess keys)
    : m_keys(std::move(keys))
{
    // Without a session bus there is no accessibility bus to reach. libatspi aborts the process on
    // the first call that needs a bus it could not reach, so nothing is registered without one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || atspi_init() < 0 || !atspi_get_a11y_bus()) {
        qCInfo(lcPlatform) << "No accessibility bus: window titles and focused elements are unknown";
        return;
    }
    m_started = true;
    atspi_set_timeout(int(callTimeout.count()), int(callTimeout.count()));
    m_listener = atspi_event_listener_new(&AtspiAccessibility::onEvent, this, nullptr);
    atspi_event_listener_register(m_listener, focusEvent, nullptr);
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (m_listener) {
        atspi_event_listener_deregister(m_listener, focusEvent, nullptr);
        g_object_unref(m_listener);
    }
}

bool AtspiAccessibility::isTrusted() const { return m_keys.reachesPrograms(); }

QString AtspiAccessibility::untrustedReason() const
{
    return isTrusted() || !m_keys.untrustedReason ? QString() : m_keys.untrustedReason();
}

// The desktop's question, where it has one, and the accessibility bus, which the capture reads.
void AtspiAccessibility::requestTrust()
{
    if (m_keys.askDesktop && !isTrusted())
        m_keys.askDesktop();
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().asyncCall(message);
}

void AtspiAccessibility::onEvent(AtspiEvent* event, void* self)
{
    static_cast<AtspiAccessibility*>(self)->handle(event);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiAccessibility::handle(AtspiEvent* event)
{
    if (!event->source)
        return;
    if (event->detail1 == 0) {
        const auto* current = atspiElement(m_systemFocused);
        if (current && current->object == event->source)
            m_systemFocused.reset();
        return;
    }
    // The bus daemon, not the program, tells the process id: this never waits on a hung program.
    const qint64 pid = atspi_accessible_get_process_id(event->source, nullptr);
    if (pid <= 0)
        return;
    // Our own widgets take the focus in windows that hide or lose the keyboard too, and the bus may
    // tell it after another program's focus: it is the desktop's only while one of ours has the keyboard.
    if (pid == QCoreApplication::applicationPid() && !QGuiApplication::focusWindow())
        return;
    qCDebug(lcPlatform) << "The keyboard focus moved to process" << pid;
    m_systemFocused = remember(event->source, pid);
    focusNotifier().notify();
}

AccessibleElementRef AtspiAccessibility::remember(AtspiAccessible* focused, qint64 processIdentifier)
{
    auto element = std::make_shared<AtspiElement>(focused, processIdentifier);
    Program& program = m_programs[processIdentifier];
    program.element = element;
    if (AtspiAccessible* window = topLevelOf(focused)) {
        program.window = std::make_shared<AtspiElement>(window, processIdentifier);
        g_object_unref(window);
    }
    return element;
}

void AtspiAccessibility::afterPendingFocusChanges(std::function<void()> then)
{
    // The bus itself answers, never a program: a hung program does not hold the caller.
    DBusConnection* bus = m_started ? atspi_get_a11y_bus() : nullptr;
    DBusMessage* call
        = bus ? dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId") : nullptr;
    DBusPendingCall* pending = nullptr;
    const bool sent
        = call && dbus_connection_send_with_reply(bus, call, &pending, int(focusSettleTimeout.count())) && pending;
    if (call)
        dbus_message_unref(call);
    if (!sent) {
        then();
        return;
    }
    const auto wait = std::make_shared<FocusWait>(FocusWait { std::move(then) });
    auto* answered = new SharedFocusWait(wait);
    if (!dbus_pending_call_set_notify(pending, &focusBusAnswered, answered, &deleteFocusWait))
        delete answered;
    dbus_pending_call_unref(pending);
    QTimer::singleShot(focusSettleTimeout, [wait] { wait->finish(); });
}

bool AtspiAccessibility::isSkipped(qint64 processIdentifier) const
{
    const auto until = m_skippedUntil.constFind(processIdentifier);
    return until != m_skippedUntil.cend() && SteadyClock::now() < *until;
}

qint64 AtspiAccessibility::processIdentifier(const AccessibleElementRef& element)
{
    const auto* atspi = atspiElement(element);
    return atspi ? atspi->processIdentifier : 0;
}

AtspiAccessible* AtspiAccessibility::reachable(const AccessibleElementRef& element) const
{
    const auto* atspi = atspiElement(element);
    return atspi && !isSkipped(atspi->processIdentifier) ? atspi->object : nullptr;
}

bool AtspiAccessibility::succeeded(const AccessibleElementRef& element, GError* error, SteadyClock::time_point started)
{
    return succeeded(processIdentifier(element), error, started);
}

bool AtspiAccessibility::succeeded(qint64 processIdentifier, GError* error, SteadyClock::time_point started)
{
    if (!error)
        return true;
    g_error_free(error);
    // A call that failed only after its whole time-out found the program not answering.
    if (SteadyClock::now() - started >= callTimeout * 8 / 10)
        m_skippedUntil.insert(processIdentifier, SteadyClock::now() + hungProgramPause);
    return false;
}

const AtspiAccessibility::Program* AtspiAccessibility::program(qint64 processIdentifier)
{
    auto known = m_programs.constFind(processIdentifier);
    if (known == m_programs.cend() && askFocus(processIdentifier))
        known = m_programs.constFind(processIdentifier);
    return known == m_programs.cend() ? nullptr : &*known;
}

// A program tells its focus moves only once its bridge has learnt that we listen, which takes it a
// few round trips after it starts: the focus its window took at once goes untold.
bool AtspiAccessibility::askFocus(qint64 processIdentifier)
{
    if (!m_started || processIdentifier <= 0 || isSkipped(processIdentifier))
        return false;
    // The registry, not the program, lists the programs, and the bus daemon names their processes.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int count = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    AtspiAccessible* element = nullptr;
    for (int index = 0; !element && index < count && !isSkipped(processIdentifier); ++index) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, index, nullptr);
        if (application && atspi_accessible_get_process_id(application, nullptr) == processIdentifier) {
            GError* error = nullptr;
            const auto started = SteadyClock::now();
            element = firstFocused(application, &error);
            succeeded(processIdentifier, error, started);
        }
        if (application)
            g_object_unref(application);
    }
    if (desktop)
        g_object_unref(desktop);
    if (!element)
        return false;
    remember(element, processIdentifier);
    g_object_unref(element);
    return true;
}

std::optional<AccessibleElementRef> AtspiAccessibility::focusedWindow(qint64 processIdentifier)
{
    const Program* known = program(processIdentifier);
    if (!known || !known->window)
        return std::nullopt;
    return known->window;
}

std::optional<AccessibleElementRef> AtspiAccessibility::focusedElement(qint64 processIdentifier)
{
    const Program* known = program(processIdentifier);
    if (!known)
        return std::nullopt;
    return known->element;
}

std::optional<AccessibleElementRef> AtspiAccessibility::focusedElement(const AccessibleElementRef& window)
{
    return focusedElement(processIdentifier(window));
}

std::optional<QString> AtspiAccessibility::stringAttribute(const AccessibleElementRef& element, Attribute attribute)
{
    AtspiAccessible* object = reachable(element);
    if (!object)
        return std::nullopt;
    GError* error = nullptr;
    const auto started = SteadyClock::now();
    std::optional<QString> value;
    switch (attribute) {
    case Attribute::Title:
        value = taken(atspi_accessible_get_name(object, &error));
        break;
    case Attribute::Description:
        value = taken(atspi_accessible_get_description(object, &error));
        break;
    case Attribute::Role: {
        const AtspiRole role = atspi_accessible_get_role(object, &error);
        if (!error)
            value = roleName(role);
        break;
    }
    case Attribute::PlaceholderValue:
        if (GHashTable* attributes = atspi_accessible_get_attributes(object, &error)) {
            if (const auto* placeholder = static_cast<const gchar*>(g_hash_table_lookup(attributes, "placeholder-text")))
                value = QString::fromUtf8(placeholder);
            g_hash_table_unref(attributes);
        }
        break;
    case Attribute::URL:
    case Attribute::DocumentURL: {
        AtspiDocument* document = atspi_accessible_get_document_iface(object);
        if (!document)
            return std::nullopt;
        value = taken(atspi_document_get_document_attribute_value(document, const_cast<gchar*>("DocURL"), &error));
        g_object_unref(document);
        break;
    }
    case Attribute::Document:
    case Attribute::Help:
        // AT-SPI has neither: a window's file and help texts are not exposed.
        return std::nullopt;
    }
    if (!succeeded(element, error, started))
        return std::nullopt;
    return value;
}

std::optional<QList<qint64>> AtspiAccessibility::selectedTextRanges(const AccessibleElementRef& element)
{
    AtspiAccessible* object = reachable(element);
    AtspiText* text = object ? atspi_accessible_get_text_iface(object) : nullptr;
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    const auto started = SteadyClock::now();
    const int count = atspi_text_get_n_selections(text, &error);
    QList<qint64> lengths;
    for (int index = 0; !error && index < count; ++index) {
        AtspiRange* range = atspi_text_get_selection(text, index, &error);
        if (range)
            lengths << qint64(range->end_offset) - range->start_offset;
        g_free(range);
    }
    g_object_unref(text);
    if (!succeeded(element, error, started))
        return std::nullopt;
    return lengths;
}

std::optional<qint64> AtspiAccessibility::selectedTextRange(const AccessibleElementRef& element)
{
    const auto ranges = selectedTextRanges(element);
    if (!ranges)
        return std::nullopt;
    // Without a selection there is only the caret, an empty range.
    return ranges->isEmpty() ? 0 : ranges->first();
}

std::optional<QString> AtspiAccessibility::selectedText(const AccessibleElementRef& element)
{
    AtspiAccessible* object = reachable(element);
    AtspiText* text = object ? atspi_accessible_get_text_iface(object) : nullptr;
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    const auto started = SteadyClock::now();
    std::optional<QString> value;
    AtspiRange* range = atspi_text_get_n_selections(text, &error) > 0 ? atspi_text_get_selection(text, 0, &error) : nullptr;
    if (range)
        value = taken(atspi_text_get_text(text, range->start_offset, range->end_offset, &error));
    else if (!error)
        value = QString();
    g_free(range);
    g_object_unref(text);
    if (!succeeded(element, error, started))
        return std::nullopt;
    return value;
}

bool AtspiAccessibility::setFocused(const AccessibleElementRef& element)
{
    AtspiAccessible* object = reachable(element);
    AtspiComponent* component = object ? atspi_accessible_get_component_iface(object) : nullptr;
    if (!component)
        return false;
    GError* error = nullptr;
    const auto started = SteadyClock::now();
    const bool focused = atspi_component_grab_focus(component, &error);
    g_object_unref(component);
    return succeeded(element, error, started) && focused;
}
