/*
 * Checks the table between pasteboard type names and MIME types, the decoding of text bytes, and
 * how InMemoryPasteboard keeps and finds items. The pasteboard tests build on the table: data
 * stored under one name is found under another name that leads to the same MIME type. An item is
 * filled first and then written as a whole, and the change count goes up once per write, however
 * many items it carries.
 */
#include "Platform/ImageCodec.h"
#include "InMemoryPasteboard.h"
#include "Platform/PasteboardType.h"

#include <QTest>

class tst_Pasteboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typeTable_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("mimeTypes");
        QTest::addColumn<QString>("backName");

        const QString plain = PasteboardType::string;
        const QString rtf = PasteboardType::rtf;
        const QString html = PasteboardType::html;
        const QStringList rtfMimes { "text/rtf", "application/rtf", "text/richtext" };
        QTest::newRow("string") << plain << QStringList { "text/plain", "text/plain;charset=utf-8" } << plain;
        // Going back is not a strict inverse: several names share a MIME type, and only one of
        // them is returned for it. Here plainText comes back as string.
        QTest::newRow("plain text") << QString(PasteboardType::plainText) << QStringList { "text/plain", "text/plain;charset=utf-8" } << plain;
        QTest::newRow("rtf") << rtf << rtfMimes << rtf;
        QTest::newRow("legacy rtf") << QString(PasteboardType::legacyRTF) << rtfMimes << rtf;
        QTest::newRow("rtfd has no flavour") << QString(PasteboardType::rtfd) << QStringList {} << QString();
        QTest::newRow("legacy rtfd") << QString(PasteboardType::legacyRTFD) << QStringList {} << QString();
        QTest::newRow("html") << html << QStringList { "text/html" } << html;
        QTest::newRow("apple html") << QString(PasteboardType::legacyHTML) << QStringList { "text/html" } << html;
        QTest::newRow("windows html") << QString(PasteboardType::windowsHTML) << QStringList { "text/html" } << html;
        QTest::newRow("png") << QString(PasteboardType::png) << QStringList { "image/png" } << QString(PasteboardType::png);
        QTest::newRow("tiff") << QString(PasteboardType::tiff) << QStringList { "image/tiff" } << QString(PasteboardType::tiff);
        QTest::newRow("file url") << QString(PasteboardType::fileURL) << QStringList { "text/uri-list" } << QString(PasteboardType::fileURL);
        // A name outside the table passes through unchanged as its own MIME type, but has no type
        // name to go back to.
        QTest::newRow("raw mime stands for itself") << "application/x-kde-passwordManagerHint"
                                                    << QStringList { "application/x-kde-passwordManagerHint" } << QString();
        QTest::newRow("bare x11 target stands for itself") << "x-kde-passwordManagerHint"
                                                           << QStringList { "x-kde-passwordManagerHint" } << QString();
        // The empty name is an exception to standing for itself; otherwise it would give a list
        // with one empty MIME type.
        QTest::newRow("empty") << "" << QStringList {} << QString();
    }

    void typeTable()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, mimeTypes);
        QFETCH(QString, backName);
        QCOMPARE(PasteboardType::mimeTypes(type), mimeTypes);
        // A missing name is turned into an empty string so that the column can express it. Rows
        // without MIME types never enter the loop, so their backName is not compared.
        for (const QString& mime : mimeTypes)
            QCOMPARE(PasteboardType::typeName(mime).value_or(QString()), backName);
    }

    void mimeParametersAndCaseDoNotMatterGoingBack()
    {
        QCOMPARE(PasteboardType::typeName("Text/HTML; charset=utf-16"), std::optional<QString>(PasteboardType::html));
        QCOMPARE(PasteboardType::typeName("image/jpeg"), std::nullopt);
    }

    void decodesTheTextFormsBrowsersAndFileManagersSend_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        const QString html = "<b>ä</b>";
        // Two bytes per UTF-16 unit, so the 8 characters give 16 bytes.
        QByteArray utf16le(reinterpret_cast<const char*>(html.utf16()), html.size() * 2);
        QByteArray utf16be;
        // Shifting puts the high byte first whatever the host's byte order: '<' is 0x003C and
        // becomes 00 3C.
        for (QChar c : html)
            utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        QTest::newRow("html utf-8") << "text/html" << html.toUtf8() << html;
        // Without a byte order mark, and with the MIME type naming no charset, the encoding has to
        // be inferred from the bytes themselves.
        QTest::newRow("html utf-16le without bom") << "text/html" << utf16le << html;
        QTest::newRow("html utf-16be without bom") << "text/html" << utf16be << html;
        QTest::newRow("html utf-16 with bom") << "text/html" << (QByteArray("\xFF\xFE") + utf16le) << html;
        // The comment line is skipped, only the first address is kept, and its %20 stays encoded.
        QTest::newRow("uri list: first uri") << "text/uri-list"
                                             << QByteArray("# copied\r\nfile:///tmp/a%20b.png\r\nfile:///tmp/c.png\r\n")
                                             << "file:///tmp/a%20b.png";
        QTest::newRow("plain utf-8") << "text/plain" << QString("naïve").toUtf8() << "naïve";
    }

    void decodesTheTextFormsBrowsersAndFileManagersSend()
    {
        QFETCH(QString, mime);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(PasteboardType::decodeString(mime, bytes), text);
    }

    void oneWriteIsOneChangeAndReadsByAnyNameOfAType()
    {
        InMemoryPasteboard pasteboard;
        PasteboardItem item;
        QVERIFY(item.setString(PasteboardType::string, "Grüße"));
        QVERIFY(item.setData(PasteboardType::html, "<p>Grüße</p>"));
        // rtfd maps to no MIME type, so the item refuses it; the list of types below therefore
        // holds just two entries.
        QVERIFY(!item.setData(PasteboardType::rtfd, "rtfd bytes"));
        QVERIFY(pasteboard.writeItem(item));

        QCOMPARE(pasteboard.changeCount(), 1);
        QCOMPARE(pasteboard.types(), (QStringList { "text/plain", "text/html" }));
        QCOMPARE(pasteboard.string(PasteboardType::string), std::optional<QString>("Grüße"));
        QCOMPARE(pasteboard.data(PasteboardType::windowsHTML), std::optional<QByteArray>("<p>Grüße</p>"));
        QCOMPARE(pasteboard.data(PasteboardType::rtf), std::nullopt);
        QVERIFY(pasteboard.hasType(PasteboardType::legacyHTML));
        QCOMPARE(pasteboard.items(), QList<PasteboardItem> { item });

        // Writing no items is still a write: it empties the pasteboard and counts as a change.
        QVERIFY(pasteboard.writeItems({}));
        QCOMPARE(pasteboard.changeCount(), 2);
        QVERIFY(pasteboard.types().isEmpty());
        QCOMPARE(pasteboard.string(PasteboardType::string), std::nullopt);
    }

    void laterItemsAddTypesTheFirstLacks()
    {
        InMemoryPasteboard pasteboard;
        PasteboardItem first;
        first.setString(PasteboardType::string, "one");
        PasteboardItem second;
        second.setString(PasteboardType::string, "two");
        second.setString(PasteboardType::fileURL, "file:///tmp/x.png");
        pasteboard.writeItems({ first, second });
        QCOMPARE(pasteboard.changeCount(), 1);
        // Both items hold a string and the first one wins. The file URL is found in the second
        // because the first has none, and items() still keeps the two apart.
        QCOMPARE(pasteboard.string(PasteboardType::string), std::optional<QString>("one"));
        QCOMPARE(pasteboard.string(PasteboardType::fileURL), std::optional<QString>("file:///tmp/x.png"));
        QCOMPARE(pasteboard.items().size(), 2);
    }

    void readsTheImageFlavours()
    {
        QImage red(3, 2, QImage::Format_RGB32);
        red.fill(Qt::red);
        InMemoryPasteboard pasteboard;
        PasteboardItem item;
        // This flavour is set first and cannot be decoded, so image() must go on to the PNG
        // instead of giving up.
        item.setData("image/bmp", "not an image at all");
        item.setData(PasteboardType::png, *ImageCodec::pngData(red));
        pasteboard.writeItem(item);
        const auto image = pasteboard.image();
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(3, 2));
        QCOMPARE(image->pixelColor(0, 0), QColor(Qt::red));
    }

    void brokenOrMissingImageGivesNone()
    {
        InMemoryPasteboard pasteboard;
        QCOMPARE(pasteboard.image(), std::nullopt);
        PasteboardItem item;
        // The length of 16 is the 8-byte PNG signature, the 7 characters after it and the
        // literal's closing zero. The signature is right but no valid chunk follows.
        item.setData(PasteboardType::png, QByteArray("\x89PNG\r\n\x1a\n broken", 16));
        // A flavour that is present but holds no bytes must count as no image too.
        item.setData("image/jpeg", QByteArray());
        pasteboard.writeItem(item);
        QCOMPARE(pasteboard.image(), std::nullopt);
    }
};

QTEST_MAIN(tst_Pasteboard)
#include "tst_Pasteboard.moc"
