/*
 * Copies an SVG token by token from an XML reader to a writer, leaving out the href attributes
 * that staysWithin() rejects. Token kinds without a case of their own are dropped on the way. The
 * copy is handed out only when the reader got to the end without an error.
 */
#include "SelfContainedSvg.h"

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace SelfContainedSvg {

namespace {

bool isReference(const QXmlStreamAttribute& attribute)
{
    const QStringView name = attribute.qualifiedName();
    // With namespace processing off the prefix is part of the name, so "xlink:href" and "x:href"
    // both match.
    return name == QLatin1String("href") || name.endsWith(QLatin1String(":href"));
}

// What Qt's renderer makes of a data URI: the bytes after the last "base64,", read as any image.
bool isNestedSvg(QStringView uri)
{
    // The declared type is not consulted: SVG bytes behind "data:image/png;base64," still count as
    // SVG.
    const qsizetype start = uri.lastIndexOf(QLatin1String("base64,"));
    if (start < 0)
        return false;
    QByteArray bytes = QByteArray::fromBase64(uri.mid(start + 7).toLatin1());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The prefix test also takes in "svgz", the compressed form.
    return QImageReader::imageFormat(&buffer).startsWith("svg");
}

bool staysWithin(QStringView value)
{
    const QStringView reference = value.trimmed();
    if (reference.startsWith(QLatin1Char('#')))
        return true;
    return reference.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) && !isNestedSvg(reference);
}

void writeStartElement(QXmlStreamWriter& writer, const QXmlStreamReader& reader)
{
    writer.writeStartElement(reader.qualifiedName().toString());
    for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        // Only the attribute goes; its element and content stay, so the start and end tags remain
        // paired.
        if (!isReference(attribute) || staysWithin(attribute.value()))
            writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    }
}

} // namespace

std::optional<QByteArray> rewritten(const QByteArray& svg)
{
    // As Qt's renderer reads it: prefixes such as "xlink:" are taken as written.
    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(false);
    QByteArray result;
    QXmlStreamWriter writer(&result);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement:
            writeStartElement(writer, reader);
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        default:
            // The DTD, comments, processing instructions and entities Qt left unresolved.
            break;
        }
    }
    // An error also ends the loop, as with a truncated document, and leaves a partial copy that
    // must not be used.
    if (reader.hasError())
        return std::nullopt;
    return result;
}

} // namespace SelfContainedSvg
