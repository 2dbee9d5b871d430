/*
 * Checks that a new record keeps its prompt and date as given, blanks included, and that
 * sanitize() trims the prompt, fills in a missing date and reports whether it changed anything.
 * The clock is fixed at now before each test, so a date filled in by sanitize() can be compared
 * exactly.
 */
#include "Model/PromptHistoryItemModel.h"
#include "ManualClock.h"
#include "Platform/Platform.h"

#include <QTest>

using OptionalTime = std::optional<TimePoint>;
using OptionalString = std::optional<QString>;
// addColumn and QFETCH work through Qt's meta-types, so both optional types have to be declared
// before a data table can hold them.
Q_DECLARE_METATYPE(OptionalTime)
Q_DECLARE_METATYPE(OptionalString)

namespace {
// The two dates differ, which tells a kept date from a repaired one.
const TimePoint storedDate = Clock::fromSecondsSinceReferenceDate(700000000.123456);
const TimePoint now = Clock::fromSecondsSinceReferenceDate(800000000.654321);
}

class tst_PromptHistoryItemModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Platform::setClock(std::make_unique<ManualClock>(now)); }
    void cleanup() { Platform::setClock(nullptr); }

    void newRecordKeepsItsValues()
    {
        const PromptHistoryItemModel a(QStringLiteral(" Fix grammar "), storedDate);
        // Same prompt and date as the first record, so only the id can tell them apart.
        const PromptHistoryItemModel b(QStringLiteral(" Fix grammar "), storedDate);
        QCOMPARE(a.prompt, QStringLiteral(" Fix grammar "));
        QCOMPARE(a.createdAt, OptionalTime(storedDate));
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
    }

    void sanitize_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<OptionalTime>("createdAt");
        QTest::addColumn<QString>("storedPrompt");
        QTest::addColumn<OptionalString>("result");
        QTest::addColumn<TimePoint>("date");
        QTest::addColumn<bool>("changed");
        QTest::newRow("clean") << QStringLiteral("Fix grammar") << OptionalTime(storedDate)
                               << QStringLiteral("Fix grammar") << OptionalString(QStringLiteral("Fix grammar"))
                               << storedDate << false;
        QTest::newRow("padded") << QStringLiteral("  Fix grammar\n") << OptionalTime(storedDate)
                                << QStringLiteral("Fix grammar") << OptionalString(QStringLiteral("Fix grammar"))
                                << storedDate << true;
        // Trimming leaves nothing, so the result has no prompt, and losing the blanks counts as a
        // change.
        QTest::newRow("only blanks") << QStringLiteral("   ") << OptionalTime(storedDate) << QString()
                                     << OptionalString() << storedDate << true;
        // No prompt here either, but nothing had to be altered, so changed stays false.
        QTest::newRow("empty") << QString() << OptionalTime(storedDate) << QString() << OptionalString()
                               << storedDate << false;
        // Filling in the date counts as a change even though the prompt stays as it was.
        QTest::newRow("date not finite") << QStringLiteral("Shorter") << OptionalTime() << QStringLiteral("Shorter")
                                         << OptionalString(QStringLiteral("Shorter")) << now << true;
        QTest::newRow("both repaired") << QStringLiteral("\tShorter ") << OptionalTime() << QStringLiteral("Shorter")
                                       << OptionalString(QStringLiteral("Shorter")) << now << true;
    }

    void sanitize()
    {
        QFETCH(QString, prompt);
        QFETCH(OptionalTime, createdAt);
        PromptHistoryItemModel item(prompt, storedDate);
        // Replaces the constructor's date, so that a row can leave it empty.
        item.createdAt = createdAt;
        const auto result = item.sanitize();
        QTEST(item.prompt, "storedPrompt");
        QTEST(result.prompt, "result");
        QTEST(*item.createdAt, "date");
        QTEST(result.changed, "changed");
    }
};

QTEST_GUILESS_MAIN(tst_PromptHistoryItemModel)
#include "tst_PromptHistoryItemModel.moc"
