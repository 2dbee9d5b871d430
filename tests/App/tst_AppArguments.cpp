#include "App/AppArguments.h"
#include "App/InstanceRequest.h"

#include <QTest>

using Source = AppArguments::TextSource;

class tst_AppArguments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void helpIsAskedFor_data();
    void helpIsAskedFor();
    void requestRoundTrip();
    void foreignRequestsAreRefused_data();
    void foreignRequestsAreRefused();
    void urlCountIsBounded_data();
    void urlCountIsBounded();
};

void tst_AppArguments::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("version");
    QTest::addColumn<int>("source");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("error");
    QTest::newRow("nothing") << QStringList() << false << int(Source::none) << QStringList() << false;
    QTest::newRow("version") << QStringList { "--version" } << true << int(Source::none) << QStringList() << false;
    QTest::newRow("URLs kept as typed") << QStringList { "Quorvel://SHOW", "quorvel://show" } << false << int(Source::none)
                                        << QStringList { "Quorvel://SHOW", "quorvel://show" } << false;
    QTest::newRow("fix-text from the selection") << QStringList { "--fix-text" } << false
                                                 << int(Source::primarySelection) << QStringList() << false;
    QTest::newRow("fix-text from input") << QStringList { "--fix-text", "-" } << false << int(Source::standardInput)
                                         << QStringList() << false;
    QTest::newRow("fix-text then a URL") << QStringList { "--fix-text", "quorvel://show" } << false
                                         << int(Source::primarySelection) << QStringList { "quorvel://show" } << false;
    QTest::newRow("hot key") << QStringList { "--hotkey" } << false << int(Source::none) << QStringList() << false;
    QTest::newRow("unknown option") << QStringList { "--fix" } << false << int(Source::none) << QStringList() << true;
    QTest::newRow("lone dash") << QStringList { "-" } << false << int(Source::none) << QStringList() << true;
}

void tst_AppArguments::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, version);
    QFETCH(int, source);
    QFETCH(QStringList, urls);
    QFETCH(bool, error);
    const AppArguments parsed = AppArguments::parse(arguments);
    QCOMPARE(!parsed.error.isEmpty(), error);
    if (error)
        return;
    QCOMPARE(parsed.version, version);
    QCOMPARE(int(parsed.fixTextSource), source);
    QCOMPARE(parsed.urls, urls);
    QCOMPARE(parsed.hotkey, arguments.contains(QStringLiteral("--hotkey")));
}

void tst_AppArguments::helpIsAskedFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("long") << QStringList { "--help" };
    QTest::newRow("short") << QStringList { "-h" };
    QTest::newRow("after a URL") << QStringList { "quorvel://show", "--help" };
}

void tst_AppArguments::helpIsAskedFor()
{
    QFETCH(QStringList, arguments);
    const AppArguments parsed = AppArguments::parse(arguments);
    QVERIFY(parsed.error.isEmpty());
    QVERIFY(parsed.help);
    // The usage names every URL the app answers.
    QVERIFY(AppArguments::usage().contains(QStringLiteral("quorvel://show")));
    QVERIFY(AppArguments::usage().contains(QStringLiteral("quorvel://preferences")));
}

void tst_AppArguments::requestRoundTrip()
{
    InstanceRequest request { { "quorvel://show", "x" }, InstanceRequest::Text { "a\r\n\u00a0\u2028b", "<b>a</b>" } };
    QCOMPARE(InstanceRequest::decoded(request.encoded()), request);
    const InstanceRequest press { {}, std::nullopt, true };
    QCOMPARE(InstanceRequest::decoded(press.encoded()), press);
    QVERIFY(!press.isEmpty());
    QVERIFY(!InstanceRequest::decoded(request.encoded())->hotkey);
    QCOMPARE(InstanceRequest::decoded(InstanceRequest {}.encoded())->isEmpty(), true);
    QCOMPARE(InstanceRequest::decodedAnswerError(InstanceRequest::encodedAnswer(QStringLiteral("No text selected."))),
             QStringLiteral("No text selected."));
    QVERIFY(!InstanceRequest::decodedAnswerError(InstanceRequest::encodedAnswer(std::nullopt)));
}

void tst_AppArguments::foreignRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("not JSON") << QByteArray("show");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("URL not a string") << QByteArray(R"({"urls":[1]})");
}

void tst_AppArguments::foreignRequestsAreRefused()
{
    QFETCH(QByteArray, data);
    QVERIFY(!InstanceRequest::decoded(data));
    // Answered as a failure, never as if it had been taken.
    int handled = 0;
    const QByteArray answer = InstanceRequest::answer(InstanceRequest::decoded(data), [&handled](const InstanceRequest&) {
        ++handled;
        return std::nullopt;
    });
    QCOMPARE(InstanceRequest::decodedAnswerError(answer), std::optional<QString>("Quorvel could not read the request."));
    QCOMPARE(handled, 0);
}

void tst_AppArguments::urlCountIsBounded_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");
    QTest::newRow("at the bound") << int(InstanceRequest::maxURLs) << "";
    QTest::newRow("one more") << int(InstanceRequest::maxURLs) + 1 << "Too many URLs at once: at most 32.";
    QTest::newRow("200,000") << 200000 << "Too many URLs at once: at most 32.";
}

void tst_AppArguments::urlCountIsBounded()
{
    QFETCH(int, count);
    QFETCH(QString, error);
    InstanceRequest request;
    for (int i = 0; i < count; ++i)
        request.urls << QStringLiteral("quorvel://show");
    int handled = 0;
    const QByteArray answer = InstanceRequest::answer(InstanceRequest::decoded(request.encoded()), [&handled](const InstanceRequest&) {
        ++handled;
        return std::nullopt;
    });
    QCOMPARE(InstanceRequest::decodedAnswerError(answer).value_or(QString()), error);
    QCOMPARE(handled, error.isEmpty() ? 1 : 0);
}

QTEST_APPLESS_MAIN(tst_AppArguments)
#include "tst_AppArguments.moc"
