#include "X11PrimarySelection.h"

#include <QClipboard>
#include <QGuiApplication>

X11PrimarySelection::X11PrimarySelection()
    : m_reader(ownerPatience, "PRIMARY")
{
}

void X11PrimarySelection::setText(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Selection); }

PrimarySelection::TextReader X11PrimarySelection::textReader(quint32 window)
{
    const unsigned owner = m_reader.owner();
    if (!m_reader.sameClient(owner, window))
        return {};
    return [owner]() -> std::optional<QString> {
        const auto reader = X11SelectionReader::borrow(ownerPatience, "PRIMARY");
        if (reader->owner() != owner)
            return std::nullopt;
        // Every program that owns PRIMARY today offers UTF-8; asking for more would double the wait on a hung one.
        const auto text = reader->read(QStringLiteral("UTF8_STRING"));
        return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
    };
}
