#include "X11PrimarySelection.h"

#include <QClipboard>
#include <QGuiApplication>

X11PrimarySelection::X11PrimarySelection()
    : m_reader(ownerPatience, "PRIMARY")
{
}

void X11PrimarySelection::setText(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Selection); }

std::optional<QString> X11PrimarySelection::textOwnedBy(quint32 window)
{
    if (!m_reader.sameClient(m_reader.owner(), window))
        return std::nullopt;
    // Every program that owns PRIMARY today offers UTF-8; asking for more would double the wait on a hung one.
    const auto text = m_reader.read(QStringLiteral("UTF8_STRING"));
    return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
}
