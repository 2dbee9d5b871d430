/*
 * Drives the running application from outside with xdotool: text is selected in another program,
 * the hot key brings up the panel, and a paste goes back to that program. initTestCase puts
 * settings and keychain in memory, points the provider at a local HTTP server that gives a fixed
 * answer, and only then creates the application. The tests share this one application and its
 * clipboard history, so they refer to entries by their distance from the newest end. What arrived
 * is read from the target's side: through its accessible element, its log or the file it wrote.
 */
#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/NoTrayNote.h"
#include "App/QuorvelApp.h"
#include "App/SystemAutomationManager.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/APIKeyStore.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/FocusManager.h"
#include "Platform/Accessibility.h"
#include "InMemoryKeychain.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Workflow/ContentViewModel.h"
#include "TemporaryXdg.h"
#include "WholeAppEnd.h"
#include "TestHttpServer.h"
#include "Xclip.h"
#include "Xdotool.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <csignal>

namespace {

// In milliseconds, for each single wait and not for a whole test.
constexpr int patience = 15000;

using Xdotool::activate;

QString xdotool(const QStringList& arguments) { return Xdotool::run(arguments, patience); }

QString windowOfClass(const QString& className) { return Xdotool::visibleWindow({ "--class", className }); }

// The editor's window showing this file: a program may have other visible windows of its class.
QString windowShowing(const QString& fileName)
{
    // xdotool takes the name as a regular expression; escaped, the dot in "road.txt" matches only
    // a dot.
    return Xdotool::visibleWindow({ "--name", QRegularExpression::escape(fileName) });
}

// Selecting text with keys or mouse sets the primary selection and leaves the clipboard alone, so
// this shows that a program has selected without disturbing what the tests compare.
QByteArray primarySelection()
{
    QProcess reader;
    reader.start(QStringLiteral("xclip"), { "-o", "-selection", "primary" });
    // On a timeout the returned text equals no expected selection, so the comparison fails and
    // shows the cause.
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, patience))
        return "(xclip did not finish)";
    return reader.readAllStandardOutput();
}

// Every content flavour that the clipboard's owner offers, with its bytes.
QMap<QString, QByteArray> clipboardContents()
{
    QMap<QString, QByteArray> contents;
    for (const QString& target : QString::fromUtf8(Xclip::read(QStringLiteral("TARGETS"))).split('\n', Qt::SkipEmptyParts)) {
        // Targets without a slash, such as TARGETS itself, describe the selection or repeat its
        // text under an older name; of those only UTF8_STRING is kept. The map orders by target,
        // so two snapshots compare equal whatever order the owner lists them in.
        if (target.contains('/') || target == QLatin1String("UTF8_STRING"))
            contents.insert(target, Xclip::read(target));
    }
    return contents;
}

// The content goes into the JSON as it stands, so it must hold no quotes, backslashes or line
// breaks.
QString chatAnswer(const QString& content)
{
    return QStringLiteral(R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":"%1"},"finish_reason":"stop"}]})")
        .arg(content);
}

} // namespace

// The whole application on an X server with a window manager and the accessibility bus: the hot
// key grabs from real programs, a request goes to a local OpenAI-compatible server, and the paste
// lands back in the program the text came from.
class tst_PasteRoadEndToEnd : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QuorvelApp> m_app;
    // Every program started, so that cleanupTestCase also ends those of a test that failed before
    // its own stop().
    QList<QProcess*> m_programs;

    // Usable only once initTestCase has created the application; the same goes for shell().
    ContentViewModel& model() { return *QuorvelApp::sharedViewModel(); }
    AppDelegate& shell() { return *m_app->delegate(); }

    QProcess* start(const QString& program, const QStringList& arguments)
    {
        auto* process = new QProcess(this);
        process->start(program, arguments);
        // A missing program ends the whole run through qFatal, since no test could say anything
        // useful without it.
        if (!process->waitForStarted())
            qFatal("could not start %s", qPrintable(program));
        m_programs << process;
        return process;
    }

    static void stop(QProcess* process)
    {
        ::kill(pid_t(process->processId()), SIGCONT);
        // The program gets no chance to ask about unsaved text. Waiting for its end matters to the
        // test that pastes into a closed target: the program must be gone before the paste begins.
        process->kill();
        process->waitForFinished();
    }

    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = m_xdg.root() + '/' + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // The file is flushed and closed when this function returns, before a program is told to
        // open it.
        file.write(text);
        return path;
    }

    // The hot key as the user presses it, from the program in front; true once the main panel is
    // up and active.
    bool pressHotkey()
    {
        xdotool({ "key", "ctrl+shift+v" });
        // Being visible is not enough: the panel is already shown at launch, and only an active
        // one has taken the keyboard from the program in front.
        if (QTest::qWaitFor([&] { return shell().panel()->isVisible() && shell().panel()->isActiveWindow(); }, patience))
            return true;
        qWarning("the panel did not come up active for the hot key: %s", qPrintable(describeDesktop()));
        return false;
    }

    // What the user would see, for a failure's message.
    QString describeDesktop()
    {
        const QString active = xdotool({ "getactivewindow", "getwindowname" });
        return QStringLiteral("the active window is \"%1\"; our panel is %2 and %3; the grabbed text is \"%4\"")
            .arg(active, shell().panel()->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                 shell().panel()->isActiveWindow() ? QStringLiteral("active") : QStringLiteral("not active"), model().grabbedText());
    }

    // The text selected in the focused element of the program, read through its accessible element.
    static std::optional<QString> selectedText(qint64 pid)
    {
        // Gives nullopt when there is no focused element or its selection cannot be read, and an
        // empty string when the element has nothing selected. The main road's test relies on that
        // difference.
        Accessibility& accessibility = Platform::accessibility();
        const AccessibleElementRef element = accessibility.focusedElement(pid).value_or(nullptr);
        return element ? accessibility.selectedText(element) : std::nullopt;
    }

    // Whether a text view or label of the panel shows exactly `text`, whichever view shows it.
    static bool panelShows(const QWidget* panel, const QString& text)
    {
        if (!panel || !panel->isVisible())
            return false;
        // The text must match in full, so a view that holds it among other text does not count.
        const QList<QWidget*> views = panel->findChildren<QWidget*>();
        return std::any_of(views.begin(), views.end(), [&](const QWidget* view) {
            if (const auto* plain = qobject_cast<const QPlainTextEdit*>(view))
                return plain->toPlainText() == text;
            if (const auto* rich = qobject_cast<const QTextEdit*>(view))
                return rich->toPlainText() == text;
            const auto* label = qobject_cast<const QLabel*>(view);
            return label && label->text() == text;
        });
    }

    // Records the entries as copies, oldest first.
    static void addEntries(const QList<ClipboardItem>& items)
    {
        for (const ClipboardItem& item : items)
            ClipboardManager::shared().addOrBump(item, std::nullopt, false, false);
    }

    // Selects the newest `count` entries, oldest first, as Ctrl-clicks would.
    void selectNewest(int count)
    {
        // With five entries and a count of 3, index 2 is selected alone and then 3 and 4 are added
        // to it. The history must hold at least `count` entries.
        const int end = int(ClipboardManager::shared().history().size());
        model().selectClipboardItem(end - count, false, false, false);
        for (int index = end - count + 1; index < end; ++index)
            model().selectClipboardItem(index, false, true, false);
        // The preview follows the selection in its own time, and pasting has to wait until it
        // holds all of them.
        QTRY_COMPARE_WITH_TIMEOUT(model().multiSelectionPreviewItems().size(), std::size_t(count), patience);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs an X server with a window manager and a session bus");
        m_server = std::make_unique<TestHttpServer>();
        m_server->setHandler([](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
            if (request.path != QLatin1String("/v1/chat/completions"))
                return std::nullopt;
            // The answer is the same whatever the prompt says, so the test knows the result
            // beforehand; what was asked is checked from the recorded request.
            return TestHttpServer::Reply::json(200, chatAnswer(QStringLiteral("HELLO")).toUtf8());
        });
        // These replacements come before the settings are written and the application is created,
        // so both work with the values in memory.
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto keychain = std::make_unique<InMemoryKeychain>();
        keychain->items.insert({ keychainServiceName(), apiKeyAccount(AppSettings::CustomProvider::openAI) }, "sk-end-to-end");
        Platform::setKeychain(std::move(keychain));
        Platform::userDefaults().setValue(QString::fromLatin1(NoTrayNote::shownKey), true);
        AppSettingsStore& settings = AppSettingsStore::shared();
        // The first launch's questions were answered: each is a dialog that keeps the panels up.
        settings.setHotkeyOnboardingCompleted(true);
        settings.setAutoCheckForUpdates(0);
        settings.setAiProviderRaw(QStringLiteral("custom_key"));
        settings.setCustomProviderRaw(QStringLiteral("openai"));
        // The client adds "/chat/completions" to this address, which gives the path the server's
        // handler answers.
        settings.setOpenAICompatibleBaseURL(m_server->url().toString() + QStringLiteral("/v1"));
        settings.setOpenAIModelId(QStringLiteral("gpt-end-to-end"));
        settings.setExternalProviderDisclosureDisabled(true);
        // Answered: the question about automatic updates would come up as a sheet and keep the panels.
        settings.setAutoCheckForUpdates(0);

        // Created last, so that it starts with the provider chosen and the first launch's
        // questions answered.
        m_app = std::make_unique<QuorvelApp>();
        QTRY_VERIFY_WITH_TIMEOUT(shell().panel() && shell().panel()->isVisible(), patience);
    }

    void cleanupTestCase()
    {
        for (QProcess* process : std::as_const(m_programs))
            stop(process);
        endWholeApp(m_app);
    }

    // The whole way once: grab, request, paste. Another program owns the clipboard at the start,
    // so the test can also tell whether the grab leaves its content as it was.
    void theMainRoadIntoMousepad()
    {
        QProcess* owner = start(QStringLiteral(CLIPBOARD_OWNER),
                                { "text/plain=another program's text", "text/html=<i>another</i> program's text" });
        QVERIFY(owner->waitForReadyRead(patience));
        QTRY_COMPARE(Xclip::read("text/html"), QByteArray("<i>another</i> program's text"));
        // Taken only after the owner's HTML could be read, so that the snapshot is not one of an
        // earlier clipboard.
        const QMap<QString, QByteArray> before = clipboardContents();
        // Its own instance: one already on the session bus would open the file on its own screen.
        QProcess* mousepad = start(QStringLiteral("mousepad"), { QStringLiteral("--disable-server"), writeFile("road.txt", "hello world") });
        const QString editor = windowShowing("road.txt");
        QVERIFY(activate(editor));
        // Typed again while the editor has not selected: keys typed while it is still taking the
        // focus are lost, and typing them again selects the same.
        QVERIFY(QTest::qWaitFor([&] {
            // Five steps to the right from the start select the "hello" of "hello world". Each try
            // gets three seconds to show up in the primary selection.
            xdotool({ "key", "ctrl+Home", "shift+Right", "shift+Right", "shift+Right", "shift+Right", "shift+Right" });
            return QTest::qWaitFor([&] { return primarySelection() == "hello"; }, 3000);
        }, patience));

        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(model().grabbedText(), QString("hello"), patience);
        QTRY_VERIFY(panelShows(shell().detailPanel(), QStringLiteral("hello")));
        // The grab has brought the text over, yet the clipboard still offers the same flavours
        // with the same bytes.
        QCOMPARE(clipboardContents(), before);

        model().setInputText(QStringLiteral("Make it upper case"));
        model().requests().submitPrompt();
        QTRY_COMPARE_WITH_TIMEOUT(model().requests().updatedContent(), QString("HELLO"), patience);
        // The latest request must carry the key from the keychain, the grabbed text and the chosen
        // model.
        const TestHttpServer::Request request = m_server->requests().constLast();
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-end-to-end"));
        QVERIFY(request.body.contains("hello"));
        QVERIFY(request.body.contains("gpt-end-to-end"));

        model().pasteResult(false);

        // The paste replaces the selection, then the whole text is selected to be read.
        QTRY_COMPARE_WITH_TIMEOUT(selectedText(mousepad->processId()), std::optional<QString>(""), patience);
        xdotool({ "key", "ctrl+a" });
        QTRY_COMPARE_WITH_TIMEOUT(selectedText(mousepad->processId()), std::optional<QString>("HELLO world"), patience);
        QVERIFY(!shell().panel()->isVisible());
        // Unlike the grab, the paste leaves its text on the clipboard; it also becomes the newest
        // history entry, and the grabbed text and the result are cleared.
        QCOMPARE(Xclip::read("UTF8_STRING"), QByteArray("HELLO"));
        QTRY_COMPARE_WITH_TIMEOUT(ClipboardManager::shared().history().back().text(), QString("HELLO"), patience);
        QCOMPARE(model().grabbedText(), QString());
        QCOMPARE(model().requests().updatedContent(), QString());
        stop(mousepad);
        stop(owner);
    }

    void historyEntriesPastedOneAfterAnother_data()
    {
        QTest::addColumn<int>("fetchDelay");
        QTest::newRow("a quick target") << 0;
        QTest::newRow("a target slow to fetch") << 400;
    }
    // Three entries of changing kind, text, picture, text, must arrive as three separate pastes in
    // the order they were selected, also when the target takes its time.
    void historyEntriesPastedOneAfterAnother()
    {
        QFETCH(int, fetchDelay);
        // The delay serves twice: as an argument of the logger and as a mark in the texts. With
        // the picture's colour it keeps the second row's entries different from the first's, which
        // are still in the history.
        const QString tag = QString::number(fetchDelay);
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(fetchDelay ? Qt::blue : Qt::green);
        const ClipboardItem picture(ClipboardImage::create(image));
        // The picture's own PNG file gives the bytes that the target has to receive.
        QFile png(picture.image()->diskURL()->toLocalFile());
        QVERIFY(png.open(QIODevice::ReadOnly));
        addEntries({ ClipboardItem("first " + tag), picture, ClipboardItem("second " + tag) });
        QProcess* logger = start(QStringLiteral(PASTE_LOGGER), { "Pastelogger", tag });
        QVERIFY(activate(windowOfClass("Pastelogger")));
        QVERIFY(pressHotkey());
        selectNewest(3);

        model().pasteResult(false);

        QByteArray log;
        // Each check adds what has come in since the last one, so lines that arrive in pieces are
        // put together. A fourth paste that is already there fails the count below.
        QTRY_VERIFY_WITH_TIMEOUT((log += logger->readAll()).count('\n') >= 3, patience);
        const QList<QByteArray> pastes = log.trimmed().split('\n');
        QCOMPARE(pastes.size(), 3);
        const QByteArray expected[] = { QByteArray("first " + tag.toUtf8()), png.readAll(), QByteArray("second " + tag.toUtf8()) };
        for (int i = 0; i < 3; ++i) {
            // A line holds the offered flavours, separated by commas, then a space and the content
            // in base64. value(1) gives empty bytes for a line without content, which fails as a
            // comparison instead of an assertion.
            const QList<QByteArray> fields = pastes[i].split(' ');
            QCOMPARE(fields[0].split(',').contains("image/png"), i == 1);
            QCOMPARE(QByteArray::fromBase64(fields.value(1)), expected[i]);
        }
        stop(logger);
    }

    // A paste into a terminal must reach the running program as plain text, with no control keys
    // that could interrupt it.
    void aTerminalKeepsItsProgram()
    {
        const QString output = m_xdg.root() + "/terminal-input";
        start(QStringLiteral("xfce4-terminal"),
              { "--disable-server", "--hide-menubar", "--hide-toolbar", "--hide-scrollbar", "--geometry", "50x6+0+0", "-x", "sh", "-c",
                QString("printf 'selectme\\n'; stty raw -echo; exec cat > '%1'").arg(output) });
        const QString terminal = windowOfClass("Xfce4-terminal");
        QVERIFY(activate(terminal));
        // The shell creates this file when it starts cat, after printing the word and switching to
        // raw mode, so its existence tells that both are done.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), patience);
        // A double click selects the whole word under it. With menu bar, toolbar and scroll bar
        // hidden, the point 20,10 lies in the first line, where "selectme" was printed.
        xdotool({ "mousemove", "--window", terminal, "20", "10", "click", "--repeat", "2", "--delay", "80", "1" });
        QTRY_COMPARE(primarySelection(), QByteArray("selectme"));

        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(model().grabbedText(), QString("selectme"), patience);
        // The result is set directly, without a request, as this test is about the paste alone.
        model().requests().setUpdatedContent(QStringLiteral("echo pasted into the terminal"));
        model().pasteResult(false);

        // Raw mode hands every byte to cat at once: a stray Ctrl+C or Ctrl+V would be in the file.
        const bool whole = QTest::qWaitFor([&] { return QFileInfo(output).size() == 29; }, patience);
        QVERIFY2(whole, qPrintable(QStringLiteral("the terminal got %1 of 29 bytes; ").arg(QFileInfo(output).size()) + describeDesktop()));
        QFile received(output);
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), QByteArray("echo pasted into the terminal"));
    }

    // The program that the hot key was pressed in is gone before the paste, and the text must not
    // land in another window instead.
    void aClosedTargetGetsNothingAndNobodyElseDoes()
    {
        QProcess* witness = start(QStringLiteral(KEY_LOGGER), { "Witness" });
        const QString witnessWindow = windowOfClass("Witness");
        QProcess* doomed = start(QStringLiteral(KEY_LOGGER), { "Doomed" });
        QVERIFY(activate(windowOfClass("Doomed")));
        QVERIFY(pressHotkey());
        stop(doomed);

        model().requests().setUpdatedContent(QStringLiteral("lost"));
        model().pasteResult(false);

        // The typed k marks the end of the wait: the witness logs keys in the order they reach it,
        // so any key from the paste that got there earlier would stand before the K and fail the
        // comparison.
        QVERIFY(activate(witnessWindow));
        xdotool({ "type", "k" });
        QTRY_VERIFY(witness->canReadLine());
        QCOMPARE(witness->readAll(), QByteArray("K\n"));
        // The result is cleared although no program received it.
        QTRY_COMPARE(model().requests().updatedContent(), QString());
    }
};

QTEST_MAIN(tst_PasteRoadEndToEnd)
#include "tst_PasteRoadEndToEnd.moc"
