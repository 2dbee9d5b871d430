/*
 * Exercises the JSON settings store on real files: where the file lies, whether types survive a
 * reload, what a damaged file leads to and what writing leaves on disk. Each test creates its
 * TemporaryXdg before asking for the default path, because that path follows the configuration
 * folder set at the time. The damaged-file test also installs the store in Platform and works
 * through AppSettings, then reads the JSON directly to see what was really written.
 */
#include "Platform/JsonFileUserDefaults.h"
#include "Platform/Directories.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"
#include "Model/AppSettings.h"
#include "TemporaryXdg.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class tst_SettingsFile : public QObject {
    Q_OBJECT

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing file, broken JSON and a top-level array all come back as an empty object.
    static QJsonObject readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private Q_SLOTS:
    void pathFollowsXdgConfigHome()
    {
        TemporaryXdg xdg;
        QCOMPARE(JsonFileUserDefaults::defaultFilePath(), xdg.configHome() + QStringLiteral("/Quorvel/settings.json"));
    }

    void typesSurviveReload()
    {
        TemporaryXdg xdg;
        const QString path = JsonFileUserDefaults::defaultFilePath();
        {
            // The inner scope ends this store before the next one is built, so the values checked
            // below have to come from the file.
            JsonFileUserDefaults defaults(path);
            // 2^40 does not fit 32 bits, and the largest qint64 lies beyond 2^53, up to which a
            // double holds every integer, so a detour through either type would show.
            defaults.setValue(QStringLiteral("int"), qint64(1) << 40);
            defaults.setValue(QStringLiteral("big"), std::numeric_limits<qint64>::max());
            defaults.setValue(QStringLiteral("real"), 2.5);
            defaults.setValue(QStringLiteral("bool"), true);
            defaults.setValue(QStringLiteral("text"), QStringLiteral("é\n"));
        }
        JsonFileUserDefaults reloaded(path);
        QCOMPARE(reloaded.integer(QStringLiteral("int")), qint64(1) << 40);
        QCOMPARE(reloaded.integer(QStringLiteral("big")), std::numeric_limits<qint64>::max());
        // Asking for the wrong type gives nullopt: neither 2.5 nor, below, true is converted to an
        // integer.
        QCOMPARE(reloaded.integer(QStringLiteral("real")), std::nullopt);
        QCOMPARE(reloaded.real(QStringLiteral("real")), 2.5);
        QCOMPARE(reloaded.boolean(QStringLiteral("bool")), true);
        QCOMPARE(reloaded.integer(QStringLiteral("bool")), std::nullopt);
        QCOMPARE(reloaded.string(QStringLiteral("text")), QStringLiteral("é\n"));
        QVERIFY(!reloaded.contains(QStringLiteral("absent")));
    }

    void damagedFileNeverStopsTheApp_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("keptAside");
        // The contents go unused in this row, as no file is written for it; the next row writes
        // one of zero bytes.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("truncated") << QByteArray("{\"maxClipboardHistory\": 20, \"claudeMo") << true;
        // The explicit length keeps the two zero bytes at the end, where a plain C string would
        // stop.
        QTest::newRow("not json") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << true;
        QTest::newRow("array") << QByteArray("[1,2,3]") << true;
        // This parses as an object, so no copy is set aside: the two mistyped values give way to
        // defaults and claudeModel survives.
        QTest::newRow("wrong types") << QByteArray("{\"maxClipboardHistory\": \"many\", \"aiProvider\": 7, \"claudeModel\": \"c1\"}") << false;
    }

    // Each accessor repairs its own key, other keys survive, the file is rewritten whole.
    void damagedFileNeverStopsTheApp()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, keptAside);
        TemporaryXdg xdg;
        const QString path = JsonFileUserDefaults::defaultFilePath();
        if (QTest::currentDataTag() != QLatin1String("missing"))
            writeFile(path, contents);

        Platform::setUserDefaults(std::make_unique<JsonFileUserDefaults>(path));
        QCOMPARE(Platform::userDefaults().startedUnreadable(), keptAside);
        // No row holds a usable value for either key, so the defaults apply. The 20 in the
        // truncated row is not salvaged.
        QCOMPARE(AppSettings::currentMaxClipboardHistory(), 1000);
        QCOMPARE(AppSettings::currentAIProvider(), AppSettings::AIProvider::local);
        AppSettings::sanitizeStoredSettings();
        AppSettings::setLocalTextModelId(QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));

        const QJsonObject onDisk = readFile(path);
        QCOMPARE(onDisk.value(QStringLiteral("localTextModelId")).toString(), QStringLiteral("mlx-community/Qwen3.5-2B-6bit"));
        if (QTest::currentDataTag() == QLatin1String("wrong types"))
            QCOMPARE(onDisk.value(QStringLiteral("claudeModel")).toString(), QStringLiteral("c1"));
        QCOMPARE(QFile::exists(JsonFileUserDefaults::unreadableCopyPath(path)), keptAside);
        if (keptAside) {
            // The suffix is spelled out here, so a change in unreadableCopyPath() would be
            // noticed.
            QFile aside(path + QStringLiteral(".unreadable"));
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), contents);
        }
        // Replaces the file-backed store while its folder still exists.
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    }

    // Writes go through a temporary file and a rename: only the settings file is ever left.
    void writesLeaveOnlyTheSettingsFile()
    {
        TemporaryXdg xdg;
        const QString path = JsonFileUserDefaults::defaultFilePath();
        JsonFileUserDefaults defaults(path);
        defaults.setValue(QStringLiteral("a"), 1);
        defaults.setValue(QStringLiteral("b"), 2);
        defaults.remove(QStringLiteral("a"));
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList { QStringLiteral("settings.json") });
        // The extra parentheses keep the macro from splitting the initializer at its commas.
        QCOMPARE(readFile(path), (QJsonObject { { QStringLiteral("b"), 2 } }));
    }
};

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_SettingsFile.moc"
