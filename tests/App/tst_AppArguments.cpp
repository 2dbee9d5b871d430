/*
 * Takes command lines through the parser and through the built program, and carries the request
 * one instance sends another through its byte form and back. The parser tests hand over a list of
 * arguments and get back either an error or the fields that were asked for. The request tests
 * encode a request, decode it, and let the answer function decide whether the handler runs at all.
 * Qt Test pairs a slot with the `_data` slot of the same name and runs it once per row, so the
 * columns added in the one must match in name and type what the other fetches.
 */
#include "App/AppArguments.h"
#include "App/InstanceRequest.h"
#include "TemporaryXdg.h"

#include <QProcess>
#include <QTest>

using Source = AppArguments::TextSource;

class tst_AppArguments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void commandLineErrorsEndTheProgram_data();
    void commandLineErrorsEndTheProgram();
    void helpIsAskedFor_data();
    void helpIsAskedFor();
    void requestRoundTrip();
    void foreignRequestsAreRefused_data();
    void foreignRequestsAreRefused();
    void urlCountIsBounded_data();
    void urlCountIsBounded();
};

// An empty error column means the line parses. In a row with an error, the version, source and URL
// columns are fillers, since parse() stops after comparing the error.
void tst_AppArguments::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("version");
    // The enumeration travels as an int, so the column needs no meta type of its own; parse()
    // casts the parsed value the same way before comparing.
    QTest::addColumn<int>("source");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing") << QStringList() << false << int(Source::none) << QStringList() << QString();
    QTest::newRow("version") << QStringList { "--version" } << true << int(Source::none) << QStringList() << QString();
    // The query, its capitals and the slash before it must come through unchanged, and two URLs
    // keep their order.
    QTest::newRow("URLs kept as typed") << QStringList { "quorvel://show/?From=Menu", "quorvel://preferences" } << false
                                        << int(Source::none)
                                        << QStringList { "quorvel://show/?From=Menu", "quorvel://preferences" } << QString();
    QTest::newRow("fix-text from the selection") << QStringList { "--fix-text" } << false
                                                 << int(Source::primarySelection) << QStringList() << QString();
    // The dash counts as the value of --fix-text when it follows it directly; alone, as in the
    // "lone dash" row, it is an unknown option.
    QTest::newRow("fix-text from input") << QStringList { "--fix-text", "-" } << false << int(Source::standardInput)
                                         << QStringList() << QString();
    // A URL after --fix-text is not swallowed as its value: the source stays the primary selection
    // and the URL joins the list.
    QTest::newRow("fix-text then a URL") << QStringList { "--fix-text", "quorvel://show" } << false
                                         << int(Source::primarySelection) << QStringList { "quorvel://show" } << QString();
    // No column holds the hot key flag. parse() works out what to expect from the arguments
    // themselves.
    QTest::newRow("hot key") << QStringList { "--hotkey" } << false << int(Source::none) << QStringList() << QString();
    QTest::newRow("unknown option") << QStringList { "--fix" } << false << int(Source::none) << QStringList()
                                    << "Unknown option: --fix";
    QTest::newRow("lone dash") << QStringList { "-" } << false << int(Source::none) << QStringList() << "Unknown option: -";
    QTest::newRow("unknown argument") << QStringList { "foo" } << false << int(Source::none) << QStringList()
                                      << "Unknown argument: foo";
    QTest::newRow("unknown host") << QStringList { "quorvel://bogus" } << false << int(Source::none) << QStringList()
                                  << "Unknown URL: quorvel://bogus";
    QTest::newRow("host in capitals") << QStringList { "quorvel://SHOW" } << false << int(Source::none) << QStringList()
                                      << "Unknown URL: quorvel://SHOW";
    // Hosts and the scheme are matched by exact case. A scheme in other capitals is still reported
    // as an unknown URL, while https in the next row but one counts as a plain unknown argument.
    QTest::newRow("scheme in capitals") << QStringList { "Quorvel://show" } << false << int(Source::none) << QStringList()
                                        << "Unknown URL: Quorvel://show";
    QTest::newRow("another scheme") << QStringList { "https://show" } << false << int(Source::none) << QStringList()
                                    << "Unknown argument: https://show";
    // One bad URL fails the whole line, even after a good one.
    QTest::newRow("known URL, then an unknown one") << QStringList { "quorvel://show", "quorvel:" } << false
                                                    << int(Source::none) << QStringList() << "Unknown URL: quorvel:";
    // An unknown word is reported before the rule that --hotkey stands alone; that rule speaks up
    // when the other arguments are valid by themselves, as in the two rows below.
    QTest::newRow("hot key and a word") << QStringList { "--hotkey", "extra" } << false << int(Source::none)
                                        << QStringList() << "Unknown argument: extra";
    QTest::newRow("hot key and a URL") << QStringList { "--hotkey", "quorvel://show" } << false << int(Source::none)
                                       << QStringList() << "--hotkey takes no other arguments";
    QTest::newRow("hot key and fix-text") << QStringList { "--fix-text", "--hotkey" } << false << int(Source::none)
                                          << QStringList() << "--hotkey takes no other arguments";
}

void tst_AppArguments::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, version);
    QFETCH(int, source);
    QFETCH(QStringList, urls);
    QFETCH(QString, error);
    const AppArguments parsed = AppArguments::parse(arguments);
    // Compared first and in every row, so a line that should parse but fails shows its message
    // rather than a puzzling difference in a field.
    QCOMPARE(parsed.error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(parsed.version, version);
    QCOMPARE(int(parsed.fixTextSource), source);
    QCOMPARE(parsed.urls, urls);
    QCOMPARE(parsed.hotkey, arguments.contains(QStringLiteral("--hotkey")));
}

// The expected text carries the program's name in front, which the parser's own error lacks.
void tst_AppArguments::commandLineErrorsEndTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList { "--fix" } << "quorvel: Unknown option: --fix";
    QTest::newRow("unknown argument") << QStringList { "foo" } << "quorvel: Unknown argument: foo";
    QTest::newRow("unknown URL") << QStringList { "quorvel://bogus" } << "quorvel: Unknown URL: quorvel://bogus";
    QTest::newRow("hot key and a word") << QStringList { "--hotkey", "extra" } << "quorvel: Unknown argument: extra";
}

// The program says what it did not understand on one line of its error output and ends with 2,
// before it looks for a running instance or a display.
void tst_AppArguments::commandLineErrorsEndTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // The child gets this directory as its runtime directory, in place of the one of the session
    // that runs the tests.
    const TemporaryXdg xdg;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), xdg.root());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVEL_BINARY), arguments);
    // Also false when the program could not be started. The result is kept because a failing
    // QVERIFY leaves the function at once, and a child that hangs must be killed and waited for
    // before that.
    const bool ended = process.waitForFinished(30000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY(ended);
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // Without skipping empty parts the final line break would count as a second, empty line.
    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // More text may follow on the line. The added space keeps a longer word from matching: "--fix"
    // is not found at the start of "--fix-text".
    QVERIFY2(lines.first().startsWith(message + QStringLiteral(" ")), qPrintable(lines.first()));
}

void tst_AppArguments::helpIsAskedFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("long") << QStringList { "--help" };
    QTest::newRow("short") << QStringList { "-h" };
    // The request for help is noticed wherever it stands, also after a valid URL.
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
    // Line breaks, a no-break space and a line separator must survive the encoding exactly. "x" is
    // no URL the app knows: encoding and decoding do not judge the URLs.
    InstanceRequest request { { "quorvel://show", "x" }, InstanceRequest::Text { "a\r\n\u00a0\u2028b", "<b>a</b>" } };
    QCOMPARE(InstanceRequest::decoded(request.encoded()), request);
    const InstanceRequest press { {}, std::nullopt, true };
    QCOMPARE(InstanceRequest::decoded(press.encoded()), press);
    // The monotonic clock's milliseconds since boot, past what a 32-bit count holds.
    const InstanceRequest timedPress { {}, std::nullopt, true, std::chrono::milliseconds(5'000'000'123) };
    QCOMPARE(InstanceRequest::decoded(timedPress.encoded()), timedPress);
    // A press has neither URLs nor text, yet it must not pass for the empty request of a plain
    // start.
    QVERIFY(!press.isEmpty());
    QVERIFY(!InstanceRequest::decoded(request.encoded())->hotkey);
    // An empty request is valid and decodes to a value; a refused one decodes to nothing.
    QCOMPARE(InstanceRequest::decoded(InstanceRequest {}.encoded())->isEmpty(), true);
    QCOMPARE(InstanceRequest::decodedAnswerError(InstanceRequest::encodedAnswer(QStringLiteral("No text selected."))),
             QStringLiteral("No text selected."));
    // Success is an answer without an error, which decodes to no value rather than to an empty
    // text.
    QVERIFY(!InstanceRequest::decodedAnswerError(InstanceRequest::encodedAnswer(std::nullopt)));
}

// Three depths of damage: no JSON at all, JSON whose top is no object, and an object whose list
// holds a number where a string belongs.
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

// The counts start from maxURLs, while the expected message has 32 written out. With that bound
// the rows send 32, 33 and 200,000 URLs.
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
    // The request goes the whole way, encoded, decoded and answered, so the bound may be enforced
    // at any of these stages as long as the sender gets the reason.
    const QByteArray answer = InstanceRequest::answer(InstanceRequest::decoded(request.encoded()), [&handled](const InstanceRequest&) {
        ++handled;
        return std::nullopt;
    });
    QCOMPARE(InstanceRequest::decodedAnswerError(answer).value_or(QString()), error);
    // Over the bound nothing is handled, not even the first 32 URLs.
    QCOMPARE(handled, error.isEmpty() ? 1 : 0);
}

// Makes a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(tst_AppArguments)
#include "tst_AppArguments.moc"
