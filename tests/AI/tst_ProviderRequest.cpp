/*
 * Checks what ProviderRequest puts into a request, namely the system prompt and the ordered
 * content blocks made from target, context items and instruction, and the errors ProviderError
 * raises for each provider. Block tests pass their input to buildContentBlocks, await the result
 * and compare it with blocks written out in full; the rows together define how text is trimmed,
 * wrapped and ordered. Image tests decode the block again or expect the whole request to fail. The
 * scheduler is installed once, before the first test.
 */
#include "AI/ProviderError.h"
#include "AI/ProviderRequest.h"
#include "Model/ClipboardImage.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"

#include "AwaitTask.h"
#include "TemporaryXdg.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QTest>

using Provider = AppSettings::CustomProvider;
using Kind = ProviderError::Kind;
using Blocks = std::vector<ContentBlock>;

// Qt's meta-type system must know both types for the data tables to carry them as columns.
Q_DECLARE_METATYPE(Blocks)
Q_DECLARE_METATYPE(ProviderContextItems)

class tst_ProviderRequest : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;

    static ContentBlock text(const char* text) { return ContentBlock::makeText(QString::fromUtf8(text)); }

    static std::shared_ptr<ClipboardImage> redImage()
    {
        // Width and height differ, so a swapped or squared size would be noticed after decoding,
        // and a plain colour survives JPEG compression nearly unchanged.
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return ClipboardImage::create(image);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test calls initTestCase once ahead of the tests, so the scheduler is in place before
        // anything is awaited.
        Platform::setMainScheduler(std::make_unique<QtScheduler>());
    }

    void systemPromptIsTheFixedText()
    {
        const QByteArray prompt = ProviderRequest::transformationSystemPrompt().toUtf8();
        // Length and hash pin the prompt to the byte, so any edit to its text needs new values
        // here. The length is that of the UTF-8 form, not the number of characters.
        QCOMPARE(prompt.size(), 903);
        QCOMPARE(QCryptographicHash::hash(prompt, QCryptographicHash::Sha256).toHex(),
                 QByteArray("e098209270e147821a0021be469141a844c8e46d54af12bcb583a29ea6f2dad6"));
        const QList<QByteArray> lines = prompt.split('\n');
        QCOMPARE(lines.size(), 13);
        // Relies on the line count just checked, without which these indexes could lie past the
        // end of the list.
        QVERIFY(lines[1].isEmpty() && lines[3].isEmpty());
        QVERIFY(!prompt.endsWith('\n'));
        for (const QByteArray& line : lines)
            QVERIFY(!line.startsWith('-') || line.startsWith("- "));
    }

    void textBlocks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<ProviderContextItems>("items");
        QTest::addColumn<Blocks>("blocks");

        QTest::newRow("no target, no items") << QString() << QStringLiteral("Write a haiku") << ProviderContextItems()
                                             << Blocks { text("<USER_INSTRUCTION>\nWrite a haiku</USER_INSTRUCTION>") };
        // With no target, the context text takes its place. It is trimmed first and then given one
        // line feed before the closing tag, so " \n word \t\n" becomes "word\n" inside the tags.
        QTest::newRow("padded word without target")
            << QString() << QStringLiteral("Fix") << ProviderContextItems({ QStringLiteral(" \n word \t\n") })
            << Blocks { text("<TARGET_CONTENT>\nword\n</TARGET_CONTENT>"), text("<USER_INSTRUCTION>\nFix</USER_INSTRUCTION>") };
        // Given a target, context texts go ahead of it, trimmed and without tags, and the
        // instruction comes last. The target is not trimmed: the line feed before its closing tag
        // is its own.
        QTest::newRow("target with two texts")
            << QStringLiteral("the target\n") << QStringLiteral("Merge")
            << ProviderContextItems({ QStringLiteral(" one "), QStringLiteral("two\n") })
            << Blocks { text("one"), text("two"), text("<TARGET_CONTENT>\nthe target\n</TARGET_CONTENT>"),
                        text("<USER_INSTRUCTION>\nMerge</USER_INSTRUCTION>") };
        // Only an empty target counts as none. Three spaces are kept as they are, and the context
        // text stays bare instead of being promoted.
        QTest::newRow("spaces-only target is a target")
            << QStringLiteral("   ") << QStringLiteral("x") << ProviderContextItems({ QStringLiteral("ctx") })
            << Blocks { text("ctx"), text("<TARGET_CONTENT>\n   </TARGET_CONTENT>"), text("<USER_INSTRUCTION>\nx</USER_INSTRUCTION>") };
        QTest::newRow("blank context text dropped")
            << QString() << QStringLiteral("x") << ProviderContextItems({ QStringLiteral(" \n\t "), QStringLiteral("kept") })
            << Blocks { text("<TARGET_CONTENT>\nkept\n</TARGET_CONTENT>"), text("<USER_INSTRUCTION>\nx</USER_INSTRUCTION>") };
        // An empty instruction still yields its block, so the request ends in the same way whether
        // or not there is one.
        QTest::newRow("empty instruction") << QStringLiteral("t") << QString() << ProviderContextItems(std::vector<ClipboardItem> {})
                                           << Blocks { text("<TARGET_CONTENT>\nt</TARGET_CONTENT>"), text("<USER_INSTRUCTION>\n</USER_INSTRUCTION>") };
        // The item carries RTF and HTML beside its plain text, and only the plain text may turn up
        // in the blocks.
        QTest::newRow("rich text never sent")
            << QStringLiteral("t") << QStringLiteral("x")
            << ProviderContextItems({ ClipboardItem(QStringLiteral("plain"), ClipboardRichText::create(QByteArray("{\\rtf1 secret formatting}"), std::nullopt, QByteArray("<b>bold</b>"))) })
            << Blocks { text("plain"), text("<TARGET_CONTENT>\nt</TARGET_CONTENT>"), text("<USER_INSTRUCTION>\nx</USER_INSTRUCTION>") };
        QTest::newRow("instruction unchanged") << QString() << QStringLiteral("  keep\n") << ProviderContextItems()
                                               << Blocks { text("<USER_INSTRUCTION>\n  keep\n</USER_INSTRUCTION>") };
    }

    void textBlocks()
    {
        QFETCH(QString, target);
        QFETCH(QString, instruction);
        QFETCH(ProviderContextItems, items);
        QFETCH(Blocks, blocks);
        QCOMPARE(awaitTask(ProviderRequest::buildContentBlocks(Provider::openAI, target, instruction, items)), blocks);
    }

    void imagesKeepTheirPlace()
    {
        const auto image = redImage();
        const ProviderContextItems items({ QStringLiteral("first"), ClipboardItem(image), QStringLiteral("last") });
        // Without a target each text is wrapped on its own and the image stays between them
        // unwrapped: text, image, text and instruction make four blocks.
        const Blocks blocks = awaitTask(ProviderRequest::buildContentBlocks(Provider::claude, QString(), QStringLiteral("i"), items));
        QCOMPARE(blocks.size(), size_t(4));
        QCOMPARE(blocks[0], text("<TARGET_CONTENT>\nfirst\n</TARGET_CONTENT>"));
        QCOMPARE(blocks[1].kind, ContentBlock::Kind::image);
        QCOMPARE(blocks[2], text("<TARGET_CONTENT>\nlast\n</TARGET_CONTENT>"));
        QCOMPARE(blocks[3], text("<USER_INSTRUCTION>\ni</USER_INSTRUCTION>"));

        // Strict decoding returns an empty array for malformed Base64, so the check for the JPEG
        // signature on the next line fails in that case too.
        const QByteArray jpeg = QByteArray::fromBase64(blocks[1].jpegBase64, QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(jpeg.startsWith("\xff\xd8\xff"));
        QVERIFY(!blocks[1].jpegBase64.contains('\n'));
        const QImage decoded = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(decoded.size(), QSize(40, 20));
        // JPEG is lossy, so the pixel is held to limits and not to the exact 255 and 0 of pure
        // red.
        QVERIFY(qRed(decoded.pixel(10, 10)) > 200 && qGreen(decoded.pixel(10, 10)) < 60);
    }

    void unusableImageFailsTheRequest_data()
    {
        QTest::addColumn<Provider>("provider");
        QTest::addColumn<QString>("message");
        QTest::newRow("openai") << Provider::openAI << QStringLiteral("Could not encode image for OpenAI request.");
        QTest::newRow("claude") << Provider::claude << QStringLiteral("Failed to encode image for Claude API");
        QTest::newRow("gemini") << Provider::gemini << QStringLiteral("Failed to encode image for Gemini API");
    }

    void unusableImageFailsTheRequest()
    {
        QFETCH(Provider, provider);
        QFETCH(QString, message);
        // An image whose cache file is gone has no medium rendition to send.
        const QUrl missing = QUrl::fromLocalFile(m_xdg.dataHome() + QStringLiteral("/missing.png"));
        const auto image = ClipboardImage::create(missing, QStringLiteral("00"), QString(), QStringList(), std::nullopt);
        try {
            // Target, instruction and the text "a" are all usable; the one bad image must still
            // fail the request and not be silently left out.
            awaitTask(ProviderRequest::buildContentBlocks(provider, QStringLiteral("t"), QStringLiteral("i"),
                                                               ProviderContextItems({ QStringLiteral("a"), ClipboardItem(image) })));
            QFAIL("no error");
        } catch (const ProviderError& error) {
            QCOMPARE(error.kind(), Kind::imageEncodingFailed);
            QCOMPARE(error.provider(), provider);
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void errorTexts_data()
    {
        QTest::addColumn<Provider>("provider");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        const struct {
            Provider provider;
            const char* name;
        } providers[] = { { Provider::openAI, "OpenAI" }, { Provider::claude, "Claude" }, { Provider::gemini, "Gemini" } };
        for (const auto& [provider, name] : providers) {
            const QString service = QString::fromLatin1(name);
            auto row = [&](const char* kindName, Kind kind, const QString& text) {
                // Three providers times six kinds give 18 rows, named like "OpenAI http".
                QTest::addRow("%s %s", name, kindName) << provider << kind << text;
            };
            row("http", Kind::httpError, QStringLiteral("HTTP error: 503"));
            // The percent sign must come through untouched, which it would not if the message were
            // ever used as a format string.
            row("api", Kind::apiError, service + QStringLiteral(" API error: quota 100% used"));
            row("key", Kind::apiKeyNotSet, service + QStringLiteral(" API key is not set. Please add it in Settings."));
            row("model", Kind::modelNotSelected, QStringLiteral("No ") + service + QStringLiteral(" model selected. Please choose one in Settings."));
            row("url", Kind::invalidURL, QStringLiteral("Invalid API URL"));
            row("response", Kind::invalidResponse, QStringLiteral("Invalid response from ") + service + QStringLiteral(" API"));
        }
    }

    void errorTexts()
    {
        QFETCH(Provider, provider);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        try {
            // Status and message are passed for each kind, though only the HTTP text shows the 503
            // and only the API text shows the message; the other kinds must ignore them.
            ProviderError::raise(provider, kind, 503, QStringLiteral("quota 100% used"));
        } catch (const ProviderError& error) {
            QCOMPARE(error.errorDescription(), text);
            QCOMPARE(QString::fromUtf8(error.what()), text);
        }
        // Callers may catch one provider's errors by type. The flag turns true only if the type
        // caught belongs to the provider asked for, and it stays false if raise returns without
        // throwing.
        bool caughtAsOwnType = false;
        try {
            ProviderError::raise(provider, kind);
        } catch (const OpenAIError&) {
            caughtAsOwnType = provider == Provider::openAI;
        } catch (const ClaudeError&) {
            caughtAsOwnType = provider == Provider::claude;
        } catch (const GeminiError&) {
            caughtAsOwnType = provider == Provider::gemini;
        }
        QVERIFY(caughtAsOwnType);
    }
};

QTEST_MAIN(tst_ProviderRequest)
#include "tst_ProviderRequest.moc"
