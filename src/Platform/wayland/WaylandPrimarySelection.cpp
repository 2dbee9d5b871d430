/*
 * Reads and writes the primary selection, tying it to a window by noting which one is active at
 * each change. textReader() hands out a reader only to the window noted, and setText() offers one
 * text under several names.
 */
#include "WaylandPrimarySelection.h"

#include "WaylandPasteboard.h"
#include "WaylandToplevels.h"

WaylandPrimarySelection::WaylandPrimarySelection(WaylandDataControl& control, WaylandToplevels* toplevels)
    : m_control(control)
    , m_toplevels(toplevels)
{
    const auto noteOwner = [this] {
        const auto active = m_toplevels ? m_toplevels->active() : std::nullopt;
        m_ownerWindow = active ? active->id : 0;
    };
    // A selection may exist already, so the window active now stands in for its owner.
    noteOwner();
    connect(&m_control, &WaylandDataControl::changed, this, [noteOwner](WaylandDataControl::Selection selection) {
        if (selection == WaylandDataControl::Selection::primary)
            noteOwner();
    });
}

PrimarySelection::TextReader WaylandPrimarySelection::textReader(quint32 window)
{
    // Without a window list neither test applies, and a selection of our own is readable too.
    if (m_toplevels && (m_control.isOwn(WaylandDataControl::Selection::primary) || window != m_ownerWindow))
        return {};
    const QStringList offered = m_control.types(WaylandDataControl::Selection::primary);
    for (const QString& type : WaylandPasteboard::textMimeTypes()) {
        if (!offered.contains(type))
            continue;
        // The reader is obtained now, but the bytes are fetched only when the closure runs. It
        // captures no pointer to this object.
        return [read = m_control.reader(WaylandDataControl::Selection::primary, ownerPatience), type]() -> std::optional<QString> {
            const auto bytes = read(type);
            return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
        };
    }
    return {};
}

void WaylandPrimarySelection::setText(const QString& text)
{
    WaylandDataControl::Contents contents;
    for (const QString& type : WaylandPasteboard::textMimeTypes())
        contents.append({ type, text.toUtf8() });
    m_control.write(WaylandDataControl::Selection::primary, contents);
}
