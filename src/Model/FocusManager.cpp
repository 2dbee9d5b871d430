/*
 * Works out where a copy came from by joining two sources: the application in front at the moment
 * of the copy, and the hints the pasteboard's own flavours carry. copySource() takes the first,
 * sourceContext() adds the second, and makeSourceContext() runs both in a row. sourceContext() and
 * the pasteboard readers are static and use only their arguments, not the shared manager. For the
 * address and the document, the pasteboard's word goes before that of Accessibility.
 */
#include "FocusManager.h"

#include "Platform/PasteboardContents.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

// The one slot behind shared() and setShared(). It is empty until one of them fills it.
std::unique_ptr<FocusManager>& sharedSlot()
{
    static std::unique_ptr<FocusManager> instance;
    return instance;
}

// Browsers put a copied link here as "address" and "title" on two lines.
constexpr QLatin1String linkMime { "text/x-moz-url" };
// Firefox puts the address of the page a copy came from here.
constexpr QLatin1String pageMime { "text/x-moz-url-priv" };
// Bounds the decoding and searching of a large HTML flavour; a "SourceURL:" line further in is not
// found.
constexpr qsizetype maxScannedHTMLBytes = 120000;

// The text when it is an absolute URL.
std::optional<QString> absoluteURL(const QString& text)
{
    // Strict mode refuses a malformed address instead of repairing it. An address without a scheme
    // is relative and is refused too. The text is returned as it was given, not in QUrl's own
    // spelling.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return text;
}

// Absent when the bytes do not fit the encoding, which lets the caller try another one.
std::optional<QString> decoded(const QByteArray& bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The first `maxBytes` bytes, fewer when the cut would split a UTF-8 sequence: a split sequence
// makes the whole text fail to decode as UTF-8.
QByteArray utf8SafeHead(const QByteArray& bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    // `bytes[cut]` is the first byte left out, so the loop steps back until that byte starts a
    // sequence. With `maxBytes` 10 and a three-byte character at 9 to 11, byte 10 is a
    // continuation and byte 9 is not, so nine bytes are kept and the character is left out whole.
    qsizetype cut = maxBytes;
    // Continuation bytes look like 10xxxxxx; a sequence is at most four bytes long.
    while (cut > maxBytes - 4 && cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

// The first non-empty line of the text after "SourceURL:", when it is a URL.
std::optional<QString> sourceURLLine(const QString& html)
{
    const qsizetype start = html.indexOf(QLatin1String("SourceURL:"), 0, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    const QString rest = html.mid(start + 10);
    // The 10 skipped above is the length of "SourceURL:". Empty lines are dropped, so an address
    // that starts on the next line is still found. `lines` is empty only when nothing but line
    // breaks follows; the trimmed rest is then empty and gives no URL.
    const QStringList lines = rest.split(lineBreaks, Qt::SkipEmptyParts);
    return absoluteURL((lines.isEmpty() ? rest : lines.first()).trimmed());
}

std::optional<QString> normalized(const std::optional<QString>& value, int maxLength)
{
    return ClipboardSourceContext::normalized(value, maxLength);
}

std::optional<QString> nonEmpty(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// The address on the first line of a link flavour.
std::optional<QString> firstLineURL(const PasteboardContents& pasteboard, QLatin1String mime)
{
    const auto text = pasteboard.string(mime);
    if (!text)
        return std::nullopt;
    // Link flavours may hold a title after the address, so only the first line counts; trimming
    // also removes the carriage return of a CRLF line end.
    return normalized(absoluteURL(text->section(QLatin1Char('\n'), 0, 0).trimmed()),
                      ClipboardSourceContext::sourceURLStringMaxLength);
}

} // namespace

// Creates the base manager on first use, and again on the next call after setShared() was given
// null.
FocusManager& FocusManager::shared()
{
    auto& instance = sharedSlot();
    if (!instance)
        instance = std::make_unique<FocusManager>();
    return *instance;
}

// The former manager is destroyed here, so a reference obtained from shared() must not be kept
// across this call.
void FocusManager::setShared(std::unique_ptr<FocusManager> manager) { sharedSlot() = std::move(manager); }

std::optional<RunningApplication> FocusManager::currentTargetApp() const
{
    return Platform::workspace().frontmostApplication();
}

FocusManager::AccessibilityContext FocusManager::accessibilityContext(const RunningApplication&) const
{
    return {};
}

std::optional<QString> FocusManager::pasteboardDocumentPath(const PasteboardContents& pasteboard)
{
    const auto text = pasteboard.string(PasteboardType::fileURL);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // Only a URL with the file scheme has a local path. toLocalFile() also undoes percent
    // encoding, so "%20" becomes a space in the stored document.
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    return normalized(url.toLocalFile(), ClipboardSourceContext::documentMaxLength);
}

std::optional<QString> FocusManager::pasteboardURL(const PasteboardContents& pasteboard)
{
    return firstLineURL(pasteboard, linkMime);
}

std::optional<QString> FocusManager::pasteboardHTMLSourceURL(const PasteboardContents& pasteboard)
{
    if (const auto bytes = pasteboard.data(PasteboardType::html)) {
        auto text = decoded(utf8SafeHead(*bytes, maxScannedHTMLBytes), QStringConverter::Utf8);
        // UTF-16 is tried only when the bytes are not valid UTF-8. The plain cut is enough here:
        // the limit is even, so it does not split a 16-bit unit.
        if (!text)
            text = decoded(bytes->left(maxScannedHTMLBytes), QStringConverter::Utf16);
        if (const auto url = text ? sourceURLLine(*text) : std::nullopt)
            return normalized(url, ClipboardSourceContext::sourceURLStringMaxLength);
    }
    // Also reached when there is HTML but no usable "SourceURL:" line in it.
    return firstLineURL(pasteboard, pageMime);
}

std::optional<ClipboardSourceContext> FocusManager::makeSourceContext(const PasteboardContents& pasteboard) const
{
    return sourceContext(copySource(), pasteboard);
}

// The application is asked for once and handed on, so that the window and element details belong
// to the same application that the context names.
FocusManager::CopySource FocusManager::copySource() const
{
    const auto application = currentTargetApp();
    return { application, application ? accessibilityContext(*application) : AccessibilityContext {} };
}

// Without an application its three fields stay absent, and the pasteboard alone can still make a
// context.
std::optional<ClipboardSourceContext> FocusManager::sourceContext(const CopySource& source, const PasteboardContents& pasteboard)
{
    const auto& [application, accessibility] = source;
    const auto documentPath = pasteboardDocumentPath(pasteboard);
    const auto url = pasteboardURL(pasteboard);
    const auto htmlSourceURL = pasteboardHTMLSourceURL(pasteboard);

    ClipboardSourceContext context;
    if (application) {
        context.appName = normalized(nonEmpty(application->localizedName), ClipboardSourceContext::appNameMaxLength);
        context.bundleIdentifier = normalized(nonEmpty(application->bundleIdentifier), ClipboardSourceContext::bundleIdentifierMaxLength);
        context.bundlePath = normalized(nonEmpty(application->bundlePath), ClipboardSourceContext::bundlePathMaxLength);
    }
    context.windowTitle = normalized(accessibility.windowTitle, ClipboardSourceContext::windowTitleMaxLength);
    // The order of preference is the link flavour, then the page the HTML came from, then the
    // address Accessibility gives. A copied link thus wins over the page it was copied on.
    const auto pasteboardAddress = url ? url : htmlSourceURL;
    context.sourceURLString = normalized(pasteboardAddress ? pasteboardAddress : accessibility.urlString,
                                         ClipboardSourceContext::sourceURLStringMaxLength);
    context.document = normalized(documentPath ? documentPath : accessibility.document, ClipboardSourceContext::documentMaxLength);
    context.elementRole = normalized(accessibility.elementRole, ClipboardSourceContext::elementRoleMaxLength);
    context.elementTitle = normalized(accessibility.elementTitle, ClipboardSourceContext::elementTitleMaxLength);
    context.elementDescription = normalized(accessibility.elementDescription, ClipboardSourceContext::elementDescriptionMaxLength);
    context.pasteboardTypes = ClipboardSourceContext::normalizedList(pasteboard.types(),
        ClipboardSourceContext::pasteboardTypesMaxCount, ClipboardSourceContext::pasteboardTypeMaxLength);
    // A single named clipboard format is enough to make a context, so this happens only when the
    // pasteboard names none and nothing else is known either.
    if (context.isEmpty())
        return std::nullopt;
    return context;
}
