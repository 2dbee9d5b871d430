/*
 * Checks how clipboard items compare, hash and hand out their content, and how they keep text.
 * Small helpers build an image from a path and a hash, or rich text from HTML, without touching a
 * clipboard. Two of the tests are table-driven: a function ending in _data fills named rows, and
 * its partner runs once per row and fetches the columns by name.
 */
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItem.h"

#include "TemporaryXdg.h"

#include <QTest>

namespace {

// The path names no real file, so rows built with it compare images through the hash passed in.
std::shared_ptr<ClipboardImage> storedImage(const QString& file, const QString& sha256)
{
    return ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/" + file), sha256, {}, {}, std::nullopt);
}

std::optional<ClipboardRichText> html(const char* markup)
{
    return ClipboardRichText::create(std::nullopt, std::nullopt, QByteArray(markup));
}

} // namespace

class tst_ClipboardItem : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;

private Q_SLOTS:
    void equalityAndHash_data()
    {
        QTest::addColumn<ClipboardItem>("left");
        QTest::addColumn<ClipboardItem>("right");
        QTest::addColumn<bool>("equal");
        const auto image = storedImage("a.png", "aa");
        QTest::newRow("same text, different rich text")
            << ClipboardItem("hello", html("<b>hello</b>")) << ClipboardItem("hello", html("<i>hello</i>")) << true;
        QTest::newRow("rich against plain") << ClipboardItem("hello", html("<b>hello</b>")) << ClipboardItem("hello")
                                            << true;
        // One side is a single U+00E9, the other is e plus U+0301: 4 against 5 UTF-16 units, so a
        // unit-by-unit comparison would call them different.
        QTest::newRow("canonically equivalent text")
            << ClipboardItem(QStringLiteral("caf\u00e9")) << ClipboardItem(QStringLiteral("cafe\u0301")) << true;
        // U+212A decomposes canonically to K. One side is pure ASCII, so a shortcut for ASCII text
        // must not skip normalisation of the other side.
        QTest::newRow("ASCII against its canonical equivalent")
            << ClipboardItem(QStringLiteral("K")) << ClipboardItem(QStringLiteral("\u212A")) << true;
        QTest::newRow("different text") << ClipboardItem("hello") << ClipboardItem("Hello") << false;
        QTest::newRow("same image hash, different files")
            << ClipboardItem(image) << ClipboardItem(storedImage("b.png", "aa")) << true;
        QTest::newRow("different images") << ClipboardItem(image) << ClipboardItem(storedImage("c.png", "cc"))
                                          << false;
        // An image item also reports an empty text, so comparing text alone would make these two
        // equal.
        QTest::newRow("text against image") << ClipboardItem(QString()) << ClipboardItem(image) << false;
        QTest::newRow("text naming the image") << ClipboardItem("aa") << ClipboardItem(image) << false;
    }
    void equalityAndHash()
    {
        QFETCH(ClipboardItem, left);
        QFETCH(ClipboardItem, right);
        QFETCH(bool, equal);
        QCOMPARE(left == right, equal);
        QCOMPARE(right == left, equal);
        // Equal items must hash alike under the same seed, or lookups in hashed containers miss
        // them. Unequal items may collide in principle; the inequality is expected for these fixed
        // rows.
        if (equal)
            QCOMPARE(qHash(left, 3), qHash(right, 3));
        else
            QVERIFY(qHash(left) != qHash(right));
    }

    void accessorsFollowTheKind()
    {
        const auto image = storedImage("a.png", "aa");
        const ClipboardItem picture(image);
        QVERIFY(picture.isImage());
        QCOMPARE(picture.image(), image);
        QCOMPARE(picture.text(), QString());
        QCOMPARE(picture.richText(), std::nullopt);
        const ClipboardItem text("t", html("<p>t</p>"));
        QVERIFY(text.isText());
        QCOMPARE(text.text(), QStringLiteral("t"));
        QCOMPARE(text.richText(), html("<p>t</p>"));
        QCOMPARE(text.image(), nullptr);
        QVERIFY(picture.textUtf8().isEmpty());
    }

    // The text is kept once, as UTF-8 of its exact size: a history holds thousands of them.
    void textIsStoredOnceAsCompactUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QString(1000, QLatin1Char('a'));
        // The prefix takes 13 bytes in UTF-8 and the 300 accented letters 600, so size is 613 and
        // the capacity check allows at most 629.
        QTest::newRow("accents and emoji") << QStringLiteral("Gr\u00fc\u00dfe \U0001F600 ") + QString(300, QChar(0x00e9));
        QTest::newRow("empty") << QString();
    }
    void textIsStoredOnceAsCompactUtf8()
    {
        QFETCH(QString, text);
        const ClipboardItem item(text);
        QCOMPARE(item.text(), text);
        QCOMPARE(item.textUtf8(), text.toUtf8());
        QVERIFY(item.textUtf8().capacity() <= item.textUtf8().size() + 16);
        const ClipboardItem copy = item;
        QCOMPARE(copy.textUtf8().constData(), item.textUtf8().constData());
    }
};

QTEST_MAIN(tst_ClipboardItem)
#include "tst_ClipboardItem.moc"
