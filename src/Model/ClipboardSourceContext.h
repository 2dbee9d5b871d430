#pragma once

#include <QJsonObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// Where a clipboard-history entry was copied: the application, its window, the document or address,
// the focused element and the clipboard formats offered. Every builder normalises the fields
// (trimmed, empty as absent, cut to the caps below); strings compare by canonical equivalence.
struct ClipboardSourceContext {
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> bundlePath;
    std::optional<QString> windowTitle;
    std::optional<QString> sourceURLString;
    std::optional<QString> document;
    std::optional<QString> elementRole;
    std::optional<QString> elementTitle;
    std::optional<QString> elementDescription;
    QStringList pasteboardTypes;

    static constexpr int appNameMaxLength = 160;
    static constexpr int bundleIdentifierMaxLength = 240;
    static constexpr int bundlePathMaxLength = 1000;
    static constexpr int windowTitleMaxLength = 400;
    static constexpr int sourceURLStringMaxLength = 2000;
    static constexpr int documentMaxLength = 1000;
    static constexpr int elementRoleMaxLength = 120;
    static constexpr int elementTitleMaxLength = 300;
    static constexpr int elementDescriptionMaxLength = 300;
    static constexpr int pasteboardTypesMaxCount = 16;
    static constexpr int pasteboardTypeMaxLength = 160;

    struct DetailRow {
        QString label;
        QString value;
        bool operator==(const DetailRow&) const = default;
    };

    // Reading a coded form that lacks "pasteboardTypes" or holds a value of the wrong kind.
    class DecodingError : public std::runtime_error {
    public:
        explicit DecodingError(const QString& message);
    };

    // Trimmed of white space and newlines, absent when empty, cut to `maxLength` characters.
    static std::optional<QString> normalized(const std::optional<QString>& value, int maxLength);
    // Each entry normalised and cut to `maxLength`; empty and repeated entries dropped; at most `maxCount`.
    static QStringList normalizedList(const std::optional<QStringList>& values, int maxCount, int maxLength);

    // This context with every field normalised to its cap.
    ClipboardSourceContext normalizedContext() const;
    // No text field present and no clipboard format.
    bool isEmpty() const;

    // The context of an entry the user created by hand.
    static ClipboardSourceContext manuallyCreated();

    QString headerText() const;
    QString helpText() const;
    std::vector<DetailRow> detailRows() const;
    QString detailText() const;
    // What the history search reads: the source's name as its header shows it and the window's
    // title, one per line; the other details (clipboard formats, element roles) are not shown
    // with the entry, so they do not make it match.
    QString searchableText() const;
    // The source application's icon, `size` × `size`, or none. Main thread only.
    std::optional<QPixmap> appIcon(int size) const;

    QJsonObject toJson() const;
    static ClipboardSourceContext fromJson(const QJsonObject& object);

    bool operator==(const ClipboardSourceContext& other) const;
};

size_t qHash(const ClipboardSourceContext& context, size_t seed = 0);

// A context as the history's arrays keep it: immutable, so every copy of the arrays and every
// entry of the same source share one value; null when the entry has no source.
using SharedSourceContext = std::shared_ptr<const ClipboardSourceContext>;
