/*
 * Exchanges rich text with separate xclip processes over a real X clipboard, in both directions.
 * One test writes through ClipboardRichText and reads the targets back with Xclip; the other lets
 * xclip own the clipboard and reads from it through the pasteboard object. Both are skipped on
 * other Qt platforms.
 */
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardRichText.h"
#include "Text/HtmlReader.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"
#include "Platform/QtClipboardPasteboard.h"
#include "Text/RtfReader.h"
#include "RichTextSamples.h"
#include "Xclip.h"

#include <QProcess>
#include <QTest>

// Rich text between Quorvel and other programs on a real X server; xclip stands for the others.
class tst_ClipboardRichTextX11 : public QObject {
    Q_OBJECT

    QtClipboardPasteboard m_pasteboard;
    // An X11 selection is served by the process that owns it, so this one must keep running until
    // the test has read its data.
    QProcess m_owner;

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
    }

    void cleanup()
    {
        m_owner.kill();
        m_owner.waitForFinished();
    }

    void otherProgramsPasteOurRtfAndHtml()
    {
        const QString text = QStringLiteral("Gr\u00fc\u00dfe in bold");
        AttributedString rich(QStringLiteral("Gr\u00fc\u00dfe "));
        rich.append(QStringLiteral("in bold"), RichTextSamples::format({ "Noto Sans", 14, true }));
        const auto richText = ClipboardRichText::create(rich.rtfData(), std::nullopt, std::nullopt);
        QVERIFY(ClipboardRichText::write(text, richText, m_pasteboard));

        const QByteArray targets = Xclip::read("TARGETS");
        QVERIFY2(targets.contains("text/rtf") && targets.contains("text/html"), targets.constData());
        QCOMPARE(QString::fromUtf8(Xclip::read("UTF8_STRING")), text);
        const auto rtf = RtfReader::read(Xclip::read("text/rtf"));
        QVERIFY(rtf);
        // Compares the formats as well as the text, so lost styling fails here too.
        QVERIFY(*rtf == *richText->attributedString(QString()));
        const auto html = HtmlReader::render(Xclip::read("text/html"));
        QVERIFY(html);
        QCOMPARE(html->string(), text);
        // The bold part was appended last, so it has to be in the last run.
        QVERIFY(AttributedString::isBold(html->runs().back().format));
    }

    void readsAnotherProgramsRtf()
    {
        // Taken before xclip starts, since a later reading could already include the awaited
        // change.
        const qint64 before = m_pasteboard.changeCount();
        m_owner.start("xclip", { "-quiet", "-selection", "clipboard", "-i", "-t", "text/rtf" });
        QVERIFY(m_owner.waitForStarted());
        m_owner.write(RichTextSamples::fixture("libreoffice.rtf"));
        // xclip reads its input to the end before it offers the data, so the channel must be
        // closed.
        m_owner.closeWriteChannel();
        QVERIFY(QTest::qWaitFor([&] { return m_pasteboard.changeCount() != before; }, 5000));

        const auto rich = ClipboardRichText::create(m_pasteboard);
        QVERIFY(rich);
        const auto rendering = rich->attributedString(QStringLiteral("Plain bold"), std::nullopt, std::nullopt);
        QVERIFY(rendering);
        QVERIFY(AttributedString::isBold(rendering->runs().back().format));
    }
};

QTEST_MAIN(tst_ClipboardRichTextX11)
#include "tst_ClipboardRichTextX11.moc"
