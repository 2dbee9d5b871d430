/*
 * Checks how application settings are read, repaired and written, using an in-memory key store and
 * a hand-moved clock in place of the real ones. A typical test seeds a raw JSON value under a key,
 * calls a typed accessor, then inspects both the result and what is now stored, because a read can
 * rewrite a bad value. Tests share state only through Platform, where init() installs a new store
 * and clock before each test and each data row. The _data functions run before init() for their
 * rows, so they build values and callables but leave seeding to the test body.
 */
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryUserDefaults.h"
#include "ManualClock.h"
#include "Platform/Platform.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <functional>
#include <limits>

using Accessor = std::function<void()>;
// Lets QVariant carry the callable, which is how QTest hands it from a row in repairs_data() to
// QFETCH in repairs().
Q_DECLARE_METATYPE(Accessor)

class tst_AppSettings : public QObject {
    Q_OBJECT

    InMemoryUserDefaults* m_defaults = nullptr;
    // Both raw pointers are borrowed. Platform owns the objects through the unique_ptr given to
    // it, so nothing here may delete them, and init() re-points them each time it installs new
    // ones.
    ManualClock* m_clock = nullptr;

    // Dereferences a pointer that is null until init() has run, so it must not be called from a
    // _data function.
    UserDefaults& defaults() { return *m_defaults; }
    // Expresses the test clock on the same scale as the stored suppression time, so that offsets
    // in seconds can be added to it directly.
    double nowSeconds() const { return Clock::secondsSinceReferenceDate(m_clock->now()); }

private Q_SLOTS:
    // QTest calls this before every test function and every data row, so no row sees keys or
    // elapsed time left by another.
    void init()
    {
        auto defaults = std::make_unique<InMemoryUserDefaults>();
        // The raw address has to be taken before the move on the next line, which leaves the local
        // unique_ptr null. The same order applies to the clock.
        m_defaults = defaults.get();
        Platform::setUserDefaults(std::move(defaults));
        auto clock = std::make_unique<ManualClock>();
        m_clock = clock.get();
        Platform::setClock(std::move(clock));
    }

    // With no key present, both reading and sanitising must leave the domain empty. A default is
    // supplied on read and is not written back, so a later change of default would still reach
    // users who never chose a value.
    void freshDomainReadsDefaultsAndWritesNothing()
    {
        QCOMPARE(AppSettings::currentMaxClipboardHistory(), 1000);
        QCOMPARE(AppSettings::currentAIProvider(), AppSettings::AIProvider::local);
        QCOMPARE(AppSettings::currentOpenAICompatibleBaseURL(), QStringLiteral("https://api.openai.com/v1"));
        // An unset remote model id reads as nullopt, whereas the local model ids further down fall
        // back to a built-in id.
        QCOMPARE(AppSettings::currentOpenAIModelId(), std::nullopt);
        QCOMPARE(AppSettings::currentClaudeModelId(), std::nullopt);
        QCOMPARE(AppSettings::currentGeminiModelId(), std::nullopt);
        QCOMPARE(AppSettings::currentLocalTextModelId(), QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));
        QCOMPARE(AppSettings::currentLocalImageModelId(), QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));
        QCOMPARE(AppSettings::isNotedDeleteConfirmationSuppressed(), false);
        QCOMPARE(AppSettings::currentAutoCheckForUpdates(), -1);
        // 0x300 is 768 in decimal, the number storeDefaults_data() expects for the modifiers key.
        QCOMPARE(AppSettings::currentGlobalHotkey(), (GlobalHotkey { 9, 0x300 }));
        QCOMPARE(AppSettings::isMainWindowPinned(), false);
        // Runs after all the reads, so the single key check that follows covers the accessors and
        // the sanitiser together.
        AppSettings::sanitizeStoredSettings();
        QCOMPARE(defaults().keys(), QStringList());
    }

    void storeDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("expected");
        QTest::addColumn<std::function<QJsonValue()>>("read");
        // This reference is taken before init() has installed the defaults for the rows. The
        // lambdas put off the actual read until the test body runs, when the row's own empty
        // domain is in place.
        auto& s = AppSettingsStore::shared();
        // The key serves twice: as the row name shown on failure and as the column used to seed
        // the store. Wrapping each result in QJsonValue lets integers, strings, booleans and
        // doubles share one column.
        const auto row = [](const char* key, QJsonValue expected, std::function<QJsonValue()> read) {
            QTest::newRow(key) << QString::fromLatin1(key) << expected << read;
        };
        row("maxClipboardHistory", 1000, [&s] { return QJsonValue(s.maxClipboardHistory()); });
        row("aiProvider", QStringLiteral("local"), [&s] { return QJsonValue(s.aiProviderRaw()); });
        row("customProvider", QStringLiteral("openai"), [&s] { return QJsonValue(s.customProviderRaw()); });
        row("openAIModel", QString(), [&s] { return QJsonValue(s.openAIModelId()); });
        row("openAICompatibleBaseURL", QStringLiteral("https://api.openai.com/v1"), [&s] { return QJsonValue(s.openAICompatibleBaseURL()); });
        row("claudeModel", QString(), [&s] { return QJsonValue(s.claudeModelId()); });
        row("geminiModel", QString(), [&s] { return QJsonValue(s.geminiModelId()); });
        row("globalHotkeyKeyCode", 9, [&s] { return QJsonValue(s.globalHotkeyKeyCode()); });
        row("globalHotkeyModifiers", 768, [&s] { return QJsonValue(s.globalHotkeyModifiers()); });
        row("hotkeyOnboardingCompleted", false, [&s] { return QJsonValue(s.hotkeyOnboardingCompleted()); });
        // The stored key and the property name differ here. The key is what existing user data is
        // filed under, so renaming it would lose the saved choice.
        row("cloudSubmissionDisclosureDisabled", false, [&s] { return QJsonValue(s.externalProviderDisclosureDisabled()); });
        row("richTextSupportEnabled", false, [&s] { return QJsonValue(s.richTextSupportEnabled()); });
        row("hideQuorvelFromScreenCapture", false, [&s] { return QJsonValue(s.hideQuorvelFromScreenCapture()); });
        row("localTextModelId", QStringLiteral("mlx-community/Qwen3.5-2B-6bit"), [&s] { return QJsonValue(s.localTextModelId()); });
        row("localImageModelId", QStringLiteral("mlx-community/Qwen3.5-2B-6bit"), [&s] { return QJsonValue(s.localImageModelId()); });
        row("localModelUnloadAfterMinutes", 15, [&s] { return QJsonValue(s.localModelUnloadAfterMinutes()); });
        row("localImageModelWarningDisabled", false, [&s] { return QJsonValue(s.localImageModelWarningDisabled()); });
        row("notedClipboardDeleteConfirmationSuppressedUntil", 0.0, [&s] { return QJsonValue(s.notedClipboardDeleteConfirmationSuppressedUntil()); });
        row("autoCheckForUpdates", -1, [&s] { return QJsonValue(s.autoCheckForUpdates()); });
    }

    // Each property reads its default when absent and when the key holds another type.
    void storeDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, expected);
        QFETCH(std::function<QJsonValue()>, read);
        QCOMPARE(read(), expected);
        // Picks a value whose JSON type cannot match: a string setting such as aiProvider gets the
        // number 42, while numeric and boolean settings get the string "x".
        const QJsonValue wrongType = expected.isString() ? QJsonValue(42) : QJsonValue(QStringLiteral("x"));
        defaults().setValue(key, wrongType);
        QCOMPARE(read(), expected);
        // An array is the wrong type for every row, since no expected value in the table is an
        // array.
        defaults().setValue(key, QJsonArray { 1, 2 });
        QCOMPARE(read(), expected);
    }

    // Each row seeds one key, runs one accessor and states what must be stored afterwards. Rows
    // whose stored and expected values are equal guard the other direction: a valid value has to
    // survive the read.
    void repairs_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<Accessor>("accessor");
        QTest::addColumn<QJsonValue>("expectedStored");

        // The history limit is clamped to 1..10000 and the result written back: -5 and 0 become 1,
        // 20000 becomes 10000. Both bounds are themselves valid and stay as they are.
        const Accessor maxHistory = [] { AppSettings::currentMaxClipboardHistory(); };
        QTest::newRow("history 0") << "maxClipboardHistory" << QJsonValue(0) << maxHistory << QJsonValue(1);
        QTest::newRow("history -5") << "maxClipboardHistory" << QJsonValue(-5) << maxHistory << QJsonValue(1);
        QTest::newRow("history 20000") << "maxClipboardHistory" << QJsonValue(20000) << maxHistory << QJsonValue(10000);
        QTest::newRow("history 1") << "maxClipboardHistory" << QJsonValue(1) << maxHistory << QJsonValue(1);
        QTest::newRow("history 10000") << "maxClipboardHistory" << QJsonValue(10000) << maxHistory << QJsonValue(10000);

        // Only the exact raw spelling may remain in the store, so "LOCAL" ends up as "local", and
        // an empty string does too. "custom_key" is a known value and is kept.
        const Accessor provider = [] { AppSettings::currentAIProvider(); };
        QTest::newRow("provider empty") << "aiProvider" << QJsonValue(QString()) << provider << QJsonValue(QStringLiteral("local"));
        QTest::newRow("provider capitals") << "aiProvider" << QJsonValue(QStringLiteral("LOCAL")) << provider << QJsonValue(QStringLiteral("local"));
        QTest::newRow("provider custom") << "aiProvider" << QJsonValue(QStringLiteral("custom_key")) << provider << QJsonValue(QStringLiteral("custom_key"));

        // Used for customProvider and the unload minutes, whose repair is checked through the
        // general sanitiser and not through an accessor of their own.
        const Accessor sanitize = [] { AppSettings::sanitizeStoredSettings(); };
        QTest::newRow("custom provider unknown") << "customProvider" << QJsonValue(QStringLiteral("mistral")) << sanitize << QJsonValue(QStringLiteral("openai"));
        QTest::newRow("custom provider claude") << "customProvider" << QJsonValue(QStringLiteral("claude")) << sanitize << QJsonValue(QStringLiteral("claude"));

        const Accessor baseURL = [] { AppSettings::currentOpenAICompatibleBaseURL(); };
        const QJsonValue defaultURL(QStringLiteral("https://api.openai.com/v1"));
        // An unusable address of the user's own server is kept, never replaced by the default
        // endpoint that would receive their key.
        QTest::newRow("url ftp") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral("ftp://example.com/v1")) << baseURL
                                 << QJsonValue(QStringLiteral("ftp://example.com/v1"));
        // Even an address that cannot be used is trimmed at both ends before it is kept; its inner
        // spaces stay.
        QTest::newRow("url unparsable") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral(" not a url ")) << baseURL
                                        << QJsonValue(QStringLiteral("not a url"));
        QTest::newRow("url no scheme") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral("example.com/v1")) << baseURL
                                       << QJsonValue(QStringLiteral("example.com/v1"));
        // Blank input names no server at all, so nothing of the user's is lost by storing the
        // default, unlike in the three rows above.
        QTest::newRow("url blank") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral("   ")) << baseURL << defaultURL;
        // The trailing slash goes while the port stays.
        QTest::newRow("url port slash") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral("http://localhost:11434/v1/")) << baseURL
                                        << QJsonValue(QStringLiteral("http://localhost:11434/v1"));
        // Query and fragment are dropped first; the path left over is a lone "/", which is then
        // removed as a trailing slash, giving just the scheme and host.
        QTest::newRow("url query fragment") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral("https://example.com/?a=1#top")) << baseURL
                                            << QJsonValue(QStringLiteral("https://example.com"));
        // Several rules at once: outer whitespace is trimmed, the scheme is lower-cased, the host
        // keeps its capitals, the doubled slash that starts the path shrinks to one and the
        // trailing slash goes.
        QTest::newRow("url messy") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral("  HTTPS://My.Host.example//api/v2/  \n")) << baseURL
                                   << QJsonValue(QStringLiteral("https://My.Host.example/api/v2"));
        // User name and password are cut out of the address, so they do not remain in the settings
        // store.
        QTest::newRow("url credentials") << "openAICompatibleBaseURL" << QJsonValue(QStringLiteral("https://user:pw@example.com/v1")) << baseURL
                                         << QJsonValue(QStringLiteral("https://example.com/v1"));

        const Accessor openAIModel = [] { AppSettings::currentOpenAIModelId(); };
        QTest::newRow("model padded") << "openAIModel" << QJsonValue(QStringLiteral("  gpt-4o\n")) << openAIModel << QJsonValue(QStringLiteral("gpt-4o"));
        // A blank id is stored as an empty string, not removed. modelIdReadsNothingWhenBlank()
        // shows the matching read, which gives nullopt.
        QTest::newRow("model blanks") << "openAIModel" << QJsonValue(QStringLiteral(" \t ")) << openAIModel << QJsonValue(QString());
        const Accessor claudeModel = [] { AppSettings::currentClaudeModelId(); };
        // The leading character is a no-break space, so trimming has to cover Unicode whitespace
        // and not just ASCII blanks.
        QTest::newRow("claude padded") << "claudeModel" << QJsonValue(QStringLiteral("\u00A0m1 ")) << claudeModel << QJsonValue(QStringLiteral("m1"));
        const Accessor geminiModel = [] { AppSettings::currentGeminiModelId(); };
        // The same rule with a line separator in front and an ideographic space behind.
        QTest::newRow("gemini padded") << "geminiModel" << QJsonValue(QStringLiteral("\u2028g1\u3000")) << geminiModel << QJsonValue(QStringLiteral("g1"));

        const QJsonValue builtIn(QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));
        const Accessor textModel = [] { AppSettings::currentLocalTextModelId(); };
        // An id other than the built-in one is replaced, not kept as an unknown model.
        QTest::newRow("text model other") << "localTextModelId" << QJsonValue(QStringLiteral("org/other")) << textModel << builtIn;
        const Accessor imageModel = [] { AppSettings::currentLocalImageModelId(); };
        // The id differs from the built-in one only by a leading space; the store must end up
        // holding the exact id.
        QTest::newRow("image model other") << "localImageModelId" << QJsonValue(QStringLiteral(" mlx-community/Qwen3.5-2B-6bit")) << imageModel << builtIn;

        // 10 lies between two allowed values, 5 and 15, and becomes the default 15. The next row
        // shows that 0 is a real choice and is not mistaken for a missing value.
        QTest::newRow("unload 10") << "localModelUnloadAfterMinutes" << QJsonValue(10) << sanitize << QJsonValue(15);
        QTest::newRow("unload 0") << "localModelUnloadAfterMinutes" << QJsonValue(0) << sanitize << QJsonValue(0);
        QTest::newRow("unload 30") << "localModelUnloadAfterMinutes" << QJsonValue(30) << sanitize << QJsonValue(30);

        const Accessor updates = [] { AppSettings::currentAutoCheckForUpdates(); };
        // 2 is outside the accepted values and falls back to -1, the value an absent key reads as;
        // 1 is accepted and kept.
        QTest::newRow("updates 2") << "autoCheckForUpdates" << QJsonValue(2) << updates << QJsonValue(-1);
        QTest::newRow("updates 1") << "autoCheckForUpdates" << QJsonValue(1) << updates << QJsonValue(1);
    }

    void repairs()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        QFETCH(Accessor, accessor);
        QFETCH(QJsonValue, expectedStored);
        defaults().setValue(key, stored);
        // The return value is dropped on purpose, as this test looks only at the side effect on
        // the store.
        accessor();
        // Comparing optionals makes the test fail as well if the accessor removed the key instead
        // of rewriting it.
        QCOMPARE(defaults().value(key), std::optional<QJsonValue>(expectedStored));
    }

    // Seeds one bad value beside two good ones. Sanitising may rewrite the history limit from 0 to
    // 1 but has to leave the other two as the user set them.
    void repairsLeaveOtherKeys()
    {
        defaults().setValue(QStringLiteral("maxClipboardHistory"), 0);
        defaults().setValue(QStringLiteral("claudeModel"), QStringLiteral("keep-me"));
        defaults().setValue(QStringLiteral("richTextSupportEnabled"), true);
        AppSettings::sanitizeStoredSettings();
        QCOMPARE(defaults().integer(QStringLiteral("maxClipboardHistory")), 1);
        QCOMPARE(defaults().string(QStringLiteral("claudeModel")), QStringLiteral("keep-me"));
        QCOMPARE(AppSettingsStore::shared().richTextSupportEnabled(), true);
    }

    // Callers can test for a missing model with has_value() alone: a string of blanks yields
    // nullopt, never an empty id, and a padded id comes back trimmed.
    void modelIdReadsNothingWhenBlank()
    {
        defaults().setValue(QStringLiteral("geminiModel"), QStringLiteral("  "));
        QCOMPARE(AppSettings::currentGeminiModelId(), std::nullopt);
        defaults().setValue(QStringLiteral("geminiModel"), QStringLiteral(" gemini-2.5 "));
        QCOMPARE(AppSettings::currentGeminiModelId(), QStringLiteral("gemini-2.5"));
    }

    void normalizedBaseURL_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // empty: invalid
        QTest::newRow("default unchanged") << "https://api.openai.com/v1" << "https://api.openai.com/v1";
        QTest::newRow("host only") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080";
        // Only the trailing slash is removed. A doubled slash inside the path is kept, since it
        // may be significant to the server, in contrast to one at the very start of the path.
        QTest::newRow("inner slashes kept") << "https://h.example/a//b/" << "https://h.example/a//b";
        // A scheme without a host is rejected, as is the mailto address in the next row.
        QTest::newRow("scheme only") << "https://" << "";
        QTest::newRow("mailto") << "mailto:someone@example.com" << "";
        QTest::newRow("empty") << "" << "";
    }

    void normalizedBaseURL()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Turns a rejected address (nullopt) into an empty string, so that one QString column can
        // describe both outcomes.
        QCOMPARE(AppSettings::normalizedOpenAICompatibleBaseURL(input).value_or(QString()), expected);
    }

    // The setters apply the same rules as the repairing reads, but before anything is stored: a
    // blank address becomes the default, and a usable one is stored with a lower-case scheme and
    // no trailing slash.
    void setters()
    {
        AppSettings::setOpenAICompatibleBaseURL(QStringLiteral(" "));
        QCOMPARE(defaults().string(QStringLiteral("openAICompatibleBaseURL")), QStringLiteral("https://api.openai.com/v1"));
        AppSettings::setOpenAICompatibleBaseURL(QStringLiteral("HTTP://Local.Host:1234/v1/"));
        QCOMPARE(defaults().string(QStringLiteral("openAICompatibleBaseURL")), QStringLiteral("http://Local.Host:1234/v1"));
        // An id that is not on offer is not refused with an error; the built-in id is stored in
        // its place.
        AppSettings::setLocalTextModelId(QStringLiteral("org/unknown"));
        QCOMPARE(defaults().string(QStringLiteral("localTextModelId")), QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));
        AppSettings::setLocalImageModelId(QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));
        QCOMPARE(defaults().string(QStringLiteral("localImageModelId")), QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));
    }

    void notedDeleteSuppression_data()
    {
        QTest::addColumn<double>("offset"); // from now, in seconds; NaN and infinities as themselves
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<double>("expectedStored");
        // The -1.0 in the last column is a marker for "still the seeded value", because that value
        // depends on the clock and is not known when the table is built. Other numbers are
        // compared literally.
        QTest::newRow("five minutes ahead") << 300.0 << false << true << -1.0;
        QTest::newRow("one second ago") << -1.0 << false << false << 0.0;
        // The end time is exclusive: at the very moment it is reached, suppression is over and the
        // stored time is reset to 0.
        QTest::newRow("now") << 0.0 << false << false << 0.0;
        QTest::newRow("minus three") << -3.0 << true << false << 0.0;
        QTest::newRow("zero") << 0.0 << true << false << 0.0;
        // Negative zero compares equal to 0.0, so this row does not depend on which sign ends up
        // in the store.
        QTest::newRow("negative zero") << -0.0 << true << false << -0.0;
        // An infinite end time would silence the confirmation forever, so it counts as invalid and
        // is reset.
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << true << false << 0.0;
    }

    void notedDeleteSuppression()
    {
        QFETCH(double, offset);
        QFETCH(bool, absolute);
        QFETCH(bool, suppressed);
        QFETCH(double, expectedStored);
        // Relative rows are resolved here, once init() has set the clock. The "now" row needs the
        // clock to stand still between this line and the accessor call.
        const double stored = absolute ? offset : nowSeconds() + offset;
        defaults().setValue(QStringLiteral("notedClipboardDeleteConfirmationSuppressedUntil"), stored);
        QCOMPARE(AppSettings::isNotedDeleteConfirmationSuppressed(), suppressed);
        // The dereference relies on the key still holding a number: an expired time is overwritten
        // with 0, not removed.
        const double after = *defaults().real(QStringLiteral("notedClipboardDeleteConfirmationSuppressedUntil"));
        QCOMPARE(after, expectedStored == -1.0 ? stored : expectedStored);
    }

    void rememberedNotedDeleteAnswerLasts15Minutes()
    {
        AppSettings::suppressNotedDeleteConfirmation();
        // The period is 15 * 60 = 900 seconds. At 899 the answer still holds; one more second
        // reaches 900, where the exclusive end applies.
        m_clock->advance(std::chrono::seconds(899));
        QVERIFY(AppSettings::isNotedDeleteConfirmationSuppressed());
        m_clock->advance(std::chrono::seconds(1));
        QVERIFY(!AppSettings::isNotedDeleteConfirmationSuppressed());
    }

    // Key code and modifiers are repaired separately: a bad key code becomes 9, while modifiers
    // without a usable bit become 0x300. Values are fed in as 64-bit integers because that is what
    // the store returns, and narrowing them too early could turn a bad value into a valid one.
    void globalHotkey_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<quint32>("expectedKeyCode");
        QTest::addColumn<quint32>("expectedModifiers");
        QTest::addColumn<bool>("written");
        QTest::newRow("valid kept") << qint64(0) << qint64(0x1000) << 0u << 0x1000u << false;
        QTest::newRow("negative key") << qint64(-1) << qint64(256) << 9u << 256u << true;
        QTest::newRow("no modifiers") << qint64(9) << qint64(0) << 9u << 0x300u << true;
        // Code 122 is refused and replaced by 9, yet the valid modifier 0x100 next to it is kept.
        QTest::newRow("function key") << qint64(122) << qint64(0x100) << 9u << 0x100u << true;
        // Neither bit of 0x0401 is among the accepted ones (0x1B00 in the row below), so masking
        // leaves 0 and the default 0x300 takes over.
        QTest::newRow("stray bits masked") << qint64(0) << qint64(0x0401) << 0u << 0x300u << true;
        QTest::newRow("all modifiers") << qint64(25) << qint64(0x1B00) << 25u << 0x1B00u << false;
        QTest::newRow("digit key kept") << qint64(1) << qint64(0x200) << 1u << 0x200u << false;
        // Cut to 32 bits, 2^32 would become 0, a valid key code as the first row shows. The range
        // check therefore has to happen on the 64-bit value.
        QTest::newRow("key 2^32 out") << (qint64(1) << 32) << qint64(0x200) << 9u << 0x200u << true;
        QTest::newRow("key 2^32-1") << qint64(0xFFFFFFFF) << qint64(0x200) << 9u << 0x200u << true;
        QTest::newRow("modifiers 2^40") << qint64(0) << (qint64(1) << 40) << 0u << 0x300u << true;
        // This number has every accepted modifier bit set, but it does not fit into 32 bits. It is
        // rejected as a whole before masking, so the result is 0x300 and not 0x1B00.
        QTest::newRow("modifiers 64-bit max") << qint64(0) << std::numeric_limits<qint64>::max() << 0u << 0x300u << true;
        // The addition binds tighter than <<, so the value is 0xFFFF0100. It fits into 32 bits, so
        // it is masked instead of rejected, and 0x100 is left.
        QTest::newRow("modifiers high with valid bits") << qint64(0) << (qint64(0xFFFFFFFF) & ~qint64(0xFFFF)) + 0x100 << 0u << 0x100u << true;
    }

    void globalHotkey()
    {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(quint32, expectedKeyCode);
        QFETCH(quint32, expectedModifiers);
        QFETCH(bool, written);
        defaults().setValue(QStringLiteral("globalHotkeyKeyCode"), keyCode);
        defaults().setValue(QStringLiteral("globalHotkeyModifiers"), modifiers);
        const GlobalHotkey hotkey = AppSettings::currentGlobalHotkey();
        QCOMPARE(hotkey.keyCode, expectedKeyCode);
        QCOMPARE(hotkey.modifiers, expectedModifiers);
        // A repaired pair must also be in the store, so the next read finds it valid. For 122 with
        // 0x100, the store ends up with 9 and 0x100.
        QCOMPARE(defaults().integer(QStringLiteral("globalHotkeyKeyCode")), written ? qint64(expectedKeyCode) : keyCode);
        QCOMPARE(defaults().integer(QStringLiteral("globalHotkeyModifiers")), written ? qint64(expectedModifiers) : modifiers);
    }

    // Unlike the settings above, a value of the wrong type is not replaced by a default here: the
    // key is removed. Numbers are not taken as truth values, so 3 reads as not pinned.
    void mainWindowPinned_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("kept");
        QTest::newRow("true") << QJsonValue(true) << true << true;
        QTest::newRow("false") << QJsonValue(false) << false << true;
        QTest::newRow("text") << QJsonValue(QStringLiteral("yes")) << false << false;
        QTest::newRow("number") << QJsonValue(3) << false << false;
    }

    void mainWindowPinned()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, pinned);
        QFETCH(bool, kept);
        defaults().setValue(QStringLiteral("mainWindowPinned"), stored);
        QCOMPARE(AppSettings::isMainWindowPinned(), pinned);
        QCOMPARE(defaults().contains(QStringLiteral("mainWindowPinned")), kept);
    }

    void resetToDefaultsWritesEveryKey()
    {
        defaults().setValue(QStringLiteral("maxClipboardHistory"), 5);
        defaults().setValue(QStringLiteral("hotkeyOnboardingCompleted"), true);
        defaults().setValue(QStringLiteral("mainWindowPinned"), true);
        AppSettings::resetToDefaults();
        // Walks the store's own table of entries, so a setting added there is covered without
        // touching this loop.
        for (const auto& entry : AppSettingsStore::entries())
            QCOMPARE(defaults().value(QLatin1String(entry.key)), std::optional<QJsonValue>(entry.defaultValue));
        // Equals the nineteen keys listed in storeDefaults_data() plus mainWindowPinned. Adding or
        // removing a setting means changing this number.
        QCOMPARE(defaults().keys().size(), 20);
        QCOMPARE(AppSettingsStore::shared().hotkeyOnboardingCompleted(), false);
        // Reset stores an explicit false; the key is not simply dropped, as it is for a value of
        // the wrong type.
        QCOMPARE(defaults().boolean(QStringLiteral("mainWindowPinned")), false);
    }

    void enumerations()
    {
        QCOMPARE(AppSettings::displayName(AppSettings::AIProvider::customKey), QStringLiteral("Bring your own key"));
        QCOMPARE(AppSettings::customProvider(QStringLiteral("gemini")), AppSettings::CustomProvider::gemini);
        // Raw values are matched with regard to case, so a display-style spelling is not
        // recognised.
        QCOMPARE(AppSettings::customProvider(QStringLiteral("Gemini")), std::nullopt);
        QCOMPARE(AppSettings::displayName(AppSettings::CustomProvider::openAI), QStringLiteral("OpenAI-compatible"));
        QCOMPARE(AppSettings::displayName(AppSettings::LocalModelOption::qwen35_2B_6bit), QStringLiteral("Qwen3.5 2B 6bit (text + image)"));
        // The same set decides the repairs above: 10 is missing from it and becomes 15, while 0
        // and 30 are kept.
        QCOMPARE(AppSettings::allowedUnloadMinutes(), (std::set<qint64> { 0, 5, 15, 30 }));
    }
};

// The guiless main creates only a core application, which is enough as nothing here draws. The moc
// file has to be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_AppSettings.moc"
