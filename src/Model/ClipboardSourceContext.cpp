/*
 * One table of text fields drives normalising, the emptiness test, JSON, equality and hashing, so
 * these operations cover the same members. The list of clipboard formats is not in the table and
 * gets its own step in each of them. On top of the stored fields sit the texts shown to the user,
 * which share one rule for naming the source, and the lookup of the application's icon. Equality
 * and hashing both work on canonical text and have to change together.
 */
#include "ClipboardSourceContext.h"

#include "Platform/BundleInfo.h"
#include "Text/Graphemes.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

namespace {

using Field = std::optional<QString> ClipboardSourceContext::*;

// Ties a member to its JSON key and its length cap, so that a loop can reach the field through
// `context.*field.member`.
struct SourceField {
    Field member;
    const char* key;
    int maxLength;
};

// A text field added to the struct needs a row here too. Without one, normalizedContext() would
// drop its value, since it starts from an empty result, and isEmpty(), JSON, equality and hashing
// would ignore it.
constexpr SourceField sourceFields[] = {
    { &ClipboardSourceContext::appName, "appName", ClipboardSourceContext::appNameMaxLength },
    { &ClipboardSourceContext::bundleIdentifier, "bundleIdentifier", ClipboardSourceContext::bundleIdentifierMaxLength },
    { &ClipboardSourceContext::bundlePath, "bundlePath", ClipboardSourceContext::bundlePathMaxLength },
    { &ClipboardSourceContext::windowTitle, "windowTitle", ClipboardSourceContext::windowTitleMaxLength },
    { &ClipboardSourceContext::sourceURLString, "sourceURLString", ClipboardSourceContext::sourceURLStringMaxLength },
    { &ClipboardSourceContext::document, "document", ClipboardSourceContext::documentMaxLength },
    { &ClipboardSourceContext::elementRole, "elementRole", ClipboardSourceContext::elementRoleMaxLength },
    { &ClipboardSourceContext::elementTitle, "elementTitle", ClipboardSourceContext::elementTitleMaxLength },
    { &ClipboardSourceContext::elementDescription, "elementDescription", ClipboardSourceContext::elementDescriptionMaxLength },
};

constexpr const char* pasteboardTypesKey = "pasteboardTypes";
// Applies to each row's value when it is shown; the stored field keeps its full length.
constexpr qsizetype displayMaxLength = 700;

// Two absent values are equal, while an absent value and a present empty string are not.
bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // The presence of both is the same by now, so an absent `a` means that `b` is absent too.
    return !a || Graphemes::equivalent(*a, *b);
}

// A shorter prefix is the sign that something was cut. The dots are added after the cut, so a
// shortened text is longer than displayMaxLength by three, while a value that just fits comes back
// unchanged.
QString forDisplay(const QString& value)
{
    const QString shown = Graphemes::prefix(value, displayMaxLength);
    return shown.size() == value.size() ? value : shown + QStringLiteral("...");
}

std::optional<QString> sourceName(const ClipboardSourceContext& context)
{
    return context.appName ? context.appName : context.bundleIdentifier;
}

// Absent and empty parts leave no stray separator: the role "button" with no title and the
// description "Save" gives "button - Save". With no part left the result is absent, which makes
// detailRows() leave the row out.
std::optional<QString> focusedElement(const ClipboardSourceContext& context)
{
    QStringList parts;
    for (const auto& part : { context.elementRole, context.elementTitle, context.elementDescription }) {
        if (part && !part->isEmpty())
            parts << *part;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" - "));
}

} // namespace

ClipboardSourceContext::DecodingError::DecodingError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// Trimming comes before the cut, so white space at the start uses up none of the cap: with a cap
// of 3, "  abcd " becomes "abc".
std::optional<QString> ClipboardSourceContext::normalized(const std::optional<QString>& value, int maxLength)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Graphemes::prefix(trimmed, maxLength);
}

// Keeps the order of the input. The limit counts kept entries, not entries read: with a `maxCount`
// of 2, the list "a", " ", "a", "b", "c" gives "a", "b".
QStringList ClipboardSourceContext::normalizedList(const std::optional<QStringList>& values, int maxCount, int maxLength)
{
    QStringList result;
    if (!values)
        return result;
    QSet<QString> taken;
    for (const QString& value : *values) {
        if (result.size() >= maxCount)
            break;
        const auto entry = normalized(value, maxLength);
        if (!entry)
            continue;
        // Compared after the cut and in canonical form: entries that differ only beyond
        // `maxLength`, or only in how an accented letter is composed, count as repeats. The first
        // one's own spelling is what is kept.
        const QString key = Graphemes::canonical(*entry);
        if (taken.contains(key))
            continue;
        taken.insert(key);
        result << *entry;
    }
    return result;
}

ClipboardSourceContext ClipboardSourceContext::normalizedContext() const
{
    ClipboardSourceContext result;
    for (const auto& field : sourceFields)
        result.*field.member = normalized(this->*field.member, field.maxLength);
    result.pasteboardTypes = normalizedList(pasteboardTypes, pasteboardTypesMaxCount, pasteboardTypeMaxLength);
    return result;
}

// Tests presence, not content: a field holding an empty string makes the context non-empty.
// Normalised contexts have no such field.
bool ClipboardSourceContext::isEmpty() const
{
    for (const auto& field : sourceFields) {
        if (this->*field.member)
            return false;
    }
    return pasteboardTypes.isEmpty();
}

ClipboardSourceContext ClipboardSourceContext::manuallyCreated()
{
    const BundleInfo& bundle = Platform::bundleInfo();
    ClipboardSourceContext context;
    auto name = bundle.string(BundleInfo::displayNameKey);
    if (!name)
        name = bundle.string(BundleInfo::nameKey);
    context.appName = name.value_or(QStringLiteral("Quorvel"));
    context.bundleIdentifier = bundle.identifier();
    context.bundlePath = bundle.bundlePath();
    // detailRows() shows this text in its "Focused Element" row, as there is no role or title to
    // go with it.
    context.elementDescription = QStringLiteral("Manually created clipboard item");
    return context.normalizedContext();
}

QString ClipboardSourceContext::headerText() const
{
    const auto name = sourceName(*this);
    return name ? QStringLiteral("Copied from ") + *name : QStringLiteral("Clipboard Source");
}

QString ClipboardSourceContext::helpText() const
{
    const auto name = sourceName(*this);
    return name ? QStringLiteral("Show source context from ") + *name : QStringLiteral("Show source context");
}

// The order of the candidates is the order of the rows. An absent value gets no row, and
// `bundlePath` is not among the candidates, so a context that holds only a path has no rows.
std::vector<ClipboardSourceContext::DetailRow> ClipboardSourceContext::detailRows() const
{
    const std::pair<const char*, std::optional<QString>> candidates[] = {
        { "App", appName },
        { "Desktop entry", bundleIdentifier },
        { "Window", windowTitle },
        { "URL", sourceURLString },
        { "Document", document },
        { "Focused Element", focusedElement(*this) },
        { "Clipboard Formats",
          pasteboardTypes.isEmpty() ? std::nullopt : std::optional(pasteboardTypes.join(QStringLiteral(", "))) },
    };
    std::vector<DetailRow> rows;
    for (const auto& [label, value] : candidates) {
        if (value)
            rows.push_back({ QString::fromLatin1(label), forDisplay(*value) });
    }
    return rows;
}

QString ClipboardSourceContext::detailText() const
{
    QStringList lines;
    for (const auto& row : detailRows())
        lines << row.label + QStringLiteral(": ") + row.value;
    if (lines.isEmpty())
        return QStringLiteral("No source details are available for this item.");
    return lines.join(QLatin1Char('\n'));
}

// The identifier is searched only when there is no application name, because sourceName() picks
// one of the two.
QString ClipboardSourceContext::searchableText() const
{
    QStringList lines;
    for (const auto& value : { sourceName(*this), windowTitle }) {
        if (value)
            lines << *value;
    }
    return lines.join(QLatin1Char('\n'));
}

// Tries the stored path first, then the application found by its identifier. The path is checked
// on disk because the application may have been moved or removed since the copy.
std::optional<QPixmap> ClipboardSourceContext::appIcon(int size) const
{
    const Workspace& workspace = Platform::workspace();
    QIcon icon;
    if (bundlePath && QFileInfo::exists(*bundlePath))
        icon = workspace.iconForFile(*bundlePath);
    // A path that no desktop entry launches still leaves the identifier to try.
    if (icon.isNull() && bundleIdentifier) {
        if (const auto application = workspace.urlForApplicationWithBundleIdentifier(*bundleIdentifier))
            icon = workspace.iconForFile(*application);
    }
    // A null icon yields a null pixmap, so this one test covers both a failed lookup and an icon
    // without an image.
    QPixmap pixmap = icon.pixmap(QSize(size, size));
    if (pixmap.isNull())
        return std::nullopt;
    // An icon may offer less than the size asked for. With `size` 32, a pixmap of 48 × 48 pixels
    // at ratio 2 measures only 24 × 24, so it is scaled to 64 × 64 pixels, which at ratio 2
    // measure 32 × 32. An icon that is not square keeps its proportions and fills only one side.
    if (pixmap.deviceIndependentSize() != QSizeF(size, size)) {
        const qreal ratio = pixmap.devicePixelRatio();
        pixmap = pixmap.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
    }
    return pixmap;
}

// Absent fields leave their key out, but the list of formats is written even when empty, because
// fromJson() throws without it.
QJsonObject ClipboardSourceContext::toJson() const
{
    QJsonObject object;
    for (const auto& field : sourceFields) {
        if (const auto& value = this->*field.member)
            object.insert(QLatin1String(field.key), *value);
    }
    object.insert(QLatin1String(pasteboardTypesKey), QJsonArray::fromStringList(pasteboardTypes));
    return object;
}

// A missing or null text field is read as absent; a value of another kind throws, and so does one
// bad entry in the list. Strings are taken as they stand, neither trimmed nor cut;
// normalizedContext() does that.
ClipboardSourceContext ClipboardSourceContext::fromJson(const QJsonObject& object)
{
    ClipboardSourceContext context;
    for (const auto& field : sourceFields) {
        const QJsonValue value = object.value(QLatin1String(field.key));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            throw DecodingError(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(field.key)));
        context.*field.member = value.toString();
    }
    const QJsonValue types = object.value(QLatin1String(pasteboardTypesKey));
    if (!types.isArray())
        throw DecodingError(QStringLiteral("\"pasteboardTypes\" is missing or not a list"));
    for (const QJsonValue& type : types.toArray()) {
        if (!type.isString())
            throw DecodingError(QStringLiteral("\"pasteboardTypes\" holds a value that is not a string"));
        context.pasteboardTypes << type.toString();
    }
    return context;
}

// The formats are compared position by position, so the same formats in another order make a
// different context.
bool ClipboardSourceContext::operator==(const ClipboardSourceContext& other) const
{
    for (const auto& field : sourceFields) {
        if (!canonicallyEqual(this->*field.member, other.*field.member))
            return false;
    }
    if (pasteboardTypes.size() != other.pasteboardTypes.size())
        return false;
    for (qsizetype i = 0; i < pasteboardTypes.size(); ++i) {
        if (!Graphemes::equivalent(pasteboardTypes[i], other.pasteboardTypes[i]))
            return false;
    }
    return true;
}

// Contexts that compare equal must hash alike, hence the canonical text here instead of the stored
// spelling.
size_t qHash(const ClipboardSourceContext& context, size_t seed)
{
    for (const auto& field : sourceFields) {
        const auto& value = context.*field.member;
        // The presence flag tells an absent field from an empty one and marks which field holds a
        // value, so that "x" as the name and "x" as the identifier feed different sequences into
        // the hash.
        seed = qHashMulti(seed, value ? 1 : 0);
        if (value)
            seed = qHashMulti(seed, Graphemes::canonical(*value));
    }
    seed = qHashMulti(seed, context.pasteboardTypes.size());
    for (const QString& type : context.pasteboardTypes)
        seed = qHashMulti(seed, Graphemes::canonical(type));
    return seed;
}
