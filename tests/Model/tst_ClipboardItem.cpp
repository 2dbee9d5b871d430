#include "Model/ClipboardImage.h"
#include "Model/ClipboardItem.h"

#include "TemporaryXdg.h"

#include <QTest>

namespace {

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
        QTest::newRow("canonically equivalent text")
            << ClipboardItem(QStringLiteral("caf\u00e9")) << ClipboardItem(QStringLiteral("cafe\u0301")) << true;
        QTest::newRow("different text") << ClipboardItem("hello") << ClipboardItem("Hello") << false;
        QTest::newRow("same image hash, different files")
            << ClipboardItem(image) << ClipboardItem(storedImage("b.png", "aa")) << true;
        QTest::newRow("different images") << ClipboardItem(image) << ClipboardItem(storedImage("c.png", "cc"))
                                          << false;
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
    }
};

QTEST_MAIN(tst_ClipboardItem)
#include "tst_ClipboardItem.moc"
