/*
 * Runs capture and paste with real X11 programs, started as child processes and steered by
 * synthetic keys, while xclip reads the selections from outside. Mousepad stays open for the whole
 * run and supplies the selected text; other clients hold the clipboard or log the keys they
 * receive. Each test gets a fresh clipboard watcher and a shared manager that points to it. Order
 * matters: the tests share mousepad's text and the server's clipboard, so the one that changes the
 * text runs last.
 */
#include "App/SystemAutomationManager.h"
#include "App/TrackingFocusManager.h"
#include "Platform/PasteboardType.h"
#include "History/ClipboardManager.h"
#include "Platform/Platform.h"
#include "InMemoryUserDefaults.h"
#include "Platform/QtClipboardPasteboard.h"
#include "Platform/Workspace.h"
#include "ProcessGroup.h"
#include "TemporaryXdg.h"
#include "X11TricklingOwner.h"
#include "Xclip.h"
#include "Xdotool.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>

// The capture against real programs on an X server: mousepad with a selection, a terminal's
// window, xterm, and clipboards that other programs hold.
class tst_SystemAutomationX11 : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    QList<QProcess*> m_programs;
    QString m_mousepadWindow;
    // The shared manager holds a plain pointer to this watcher, so the watcher must be created
    // before it and destroyed after it.
    std::unique_ptr<ClipboardManager> m_watcher;

    // A null `input` means that nothing is written and the channel stays open. Otherwise the
    // channel is closed after the write, since a reader such as `xclip -i` takes the clipboard
    // only once its input has ended.
    QProcess* start(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        auto* process = new QProcess(this);
        ProcessGroup::giveOwnGroup(*process); // some are stopped
        process->start(program, arguments);
        if (!process->waitForStarted())
            qFatal("could not start %s", qPrintable(program));
        if (!input.isNull()) {
            process->write(input);
            process->closeWriteChannel();
        }
        m_programs << process;
        return process;
    }

    // Blocks without running the event loop, so it suits commands that need no answer from this
    // process. After 15 seconds it gives up and returns an empty string.
    static QString xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start("xdotool", arguments);
        if (!tool.waitForFinished(15000))
            return {};
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The first visible window of the class, once it is there.
    static QString windowOfClass(const QString& className) { return Xdotool::visibleWindow({ "--class", className }); }

    static bool activate(const QString& window) { return Xdotool::activate(window); }

    // The event loop runs while xclip reads: this process may be the owner that answers.
    static QByteArray primarySelection()
    {
        QProcess reader;
        reader.start("xclip", { "-o", "-selection", "primary" });
        if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000))
            return "(xclip did not finish)";
        // Returned text that matches no expected selection makes a timeout show up in the failed
        // comparison.
        return reader.readAllStandardOutput();
    }

    // Reads the text by selecting all of it, which makes mousepad the owner of PRIMARY. The key
    // goes to the active window, so mousepad must be in front when this is called.
    QString mousepadText()
    {
        xdotool({ "key", "ctrl+a" });
        return QString::fromUtf8(primarySelection());
    }

    // A window that stands for our own panel in front of the target, and logs any key it gets.
    QProcess* startWitness()
    {
        QProcess* witness = start(KEY_LOGGER, { "Witness" });
        if (!activate(windowOfClass("Witness")))
            qFatal("the witness window did not become active");
        return witness;
    }

    // Nothing reached the witness before a key typed now.
    static void verifyWitnessGotNothing(QProcess* witness)
    {
        // The typed k serves as an end mark: the log is in order, so any key that had arrived
        // earlier would stand before "K\n" and fail the exact comparison.
        QVERIFY(activate(windowOfClass("Witness")));
        xdotool({ "type", "k" });
        QTRY_VERIFY(witness->canReadLine());
        QCOMPARE(witness->readAll(), QByteArray("K\n"));
    }

    // The target is set on a tracker of its own, so the paste has to find its way back to that
    // program whatever window is in front. The text is put on the clipboard only; getting it to
    // the target is up to pasteToTarget().
    bool pasteInto(const RunningApplication& target, const QString& text)
    {
        TrackingFocusManager tracker;
        tracker.setLastUserApp(target);
        SystemAutomationManager automation(nullptr, &tracker);
        PasteboardItem item;
        item.setString(PasteboardType::string, text);
        Platform::pasteboard().writeItem(item);
        return automation.pasteToTarget();
    }

    void holdClipboardWithFlavours()
    {
        QProcess* owner = start(CLIPBOARD_OWNER, { "text/plain=earlier text", "text/html=<b>earlier</b> text" });
        // The owner's first output is awaited, then the clipboard is polled until the HTML can
        // really be read, so a test does not start with the previous owner's content.
        QVERIFY(owner->waitForReadyRead(10000));
        QTRY_COMPARE(Xclip::read("text/html"), QByteArray("<b>earlier</b> text"));
    }

    void selectAllInMousepad()
    {
        QVERIFY(activate(m_mousepadWindow));
        xdotool({ "key", "ctrl+a" });
        // The key is handled asynchronously; the selection is known to exist only once mousepad
        // hands it out through PRIMARY.
        QTRY_COMPARE(primarySelection(), QByteArray("hello capture world"));
    }

    void stop(QProcess* process)
    {
        ::kill(pid_t(process->processId()), SIGCONT);
        process->kill();
        process->waitForFinished();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips all tests of the class, so nothing below has to check for
        // X11 again.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setPasteboard(std::make_unique<QtClipboardPasteboard>());
        const QString file = m_xdg.root() + "/capture.txt";
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello capture world");
        text.close();
        // Its own instance: one already on the session bus would open the file on its own screen.
        start("mousepad", { "--disable-server", file });
        m_mousepadWindow = windowOfClass("Mousepad");
        QVERIFY(!m_mousepadWindow.isEmpty());
    }

    void init()
    {
        m_watcher = std::make_unique<ClipboardManager>(nullptr, false);
        SystemAutomationManager::setShared(std::make_unique<SystemAutomationManager>(m_watcher.get(), nullptr));
    }

    void cleanup()
    {
        // The manager goes first because it still points to the watcher.
        SystemAutomationManager::setShared(nullptr);
        m_watcher.reset();
    }

    void cleanupTestCase()
    {
        for (QProcess* process : std::as_const(m_programs))
            stop(process);
    }

    void selectionCapturedAndClipboardPutBack_data()
    {
        QTest::addColumn<bool>("modifiersHeld");
        QTest::newRow("keys released") << false;
        QTest::newRow("Ctrl+Shift still held") << true;
    }
    void selectionCapturedAndClipboardPutBack()
    {
        QFETCH(bool, modifiersHeld);
        holdClipboardWithFlavours();
        selectAllInMousepad();
        // Monitoring runs before the capture starts, so the watcher has the chance to record the
        // borrowed text; the history check below would otherwise prove little.
        m_watcher->startMonitoring();
        if (modifiersHeld)
            xdotool({ "keydown", "ctrl+shift" });

        const auto result = SystemAutomationManager::shared().captureSelectedText();

        // Released before the first comparison: a failing QCOMPARE leaves the function, and the
        // held keys would then spoil the tests that follow.
        if (modifiersHeld)
            xdotool({ "keyup", "ctrl+shift" });
        QCOMPARE(result.text, std::optional<QString>("hello capture world"));
        QCOMPARE(Xclip::read("text/plain"), QByteArray("earlier text"));
        QCOMPARE(Xclip::read("text/html"), QByteArray("<b>earlier</b> text"));
        // The borrowed copy is never recorded; what was put back is.
        m_watcher->checkForChanges();
        // One entry, not two: "hello capture world" passed through the clipboard but must not
        // appear.
        QCOMPARE(m_watcher->history().size(), std::size_t(1));
        QCOMPARE(m_watcher->history().front().text(), QString("earlier text"));
    }

    void imageOnTheClipboardPutBackByteForByte()
    {
        QImage image(7, 5, QImage::Format_ARGB32);
        image.fill(QColor(10, 200, 30, 128));
        const QString path = m_xdg.root() + "/picture.png";
        QVERIFY(image.save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The encoded file is the reference, not the pixels: an image decoded and saved again
        // could look the same and still differ in its bytes.
        const QByteArray png = file.readAll();
        start("xclip", { "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", path });
        QTRY_COMPARE(Xclip::read("image/png"), png);
        selectAllInMousepad();

        QCOMPARE(SystemAutomationManager::shared().captureSelectedText().text, std::optional<QString>("hello capture world"));
        QCOMPARE(Xclip::read("image/png"), png);
    }

    void nothingSelectedLeavesTheClipboardAlone()
    {
        holdClipboardWithFlavours();
        QVERIFY(activate(m_mousepadWindow));
        // Moving the cursor to the end drops the selection, so mousepad has nothing to copy when
        // the key arrives.
        xdotool({ "key", "ctrl+End" });
        const qint64 count = Platform::pasteboard().changeCount();

        QCOMPARE(SystemAutomationManager::shared().captureSelectedText().text, std::nullopt);
        QCOMPARE(Platform::pasteboard().changeCount(), count);
        QCOMPARE(Xclip::read("text/html"), QByteArray("<b>earlier</b> text"));
    }

    void aTerminalGetsCtrlShiftC()
    {
        // The key logger only borrows the terminal's window class, which decides the chord. It
        // copies nothing, so the capture's result is of no interest here.
        QProcess* logger = start(KEY_LOGGER, { "Gnome-terminal" });
        const QString window = windowOfClass("Gnome-terminal");
        QVERIFY(activate(window));
        SystemAutomationManager::shared().captureSelectedText();
        QTRY_VERIFY(logger->canReadLine());
        QCOMPARE(logger->readAll(), QByteArray("Ctrl+Shift+C\n"));
        stop(logger);
    }

    void xtermGetsNoByteAndGivesItsPrimarySelection()
    {
        const QString output = m_xdg.root() + "/xterm-input";
        // The word is printed first, then the terminal is put into raw mode without echo, and only
        // then does cat open the file. The file's existence therefore shows that every later byte
        // will be recorded as it comes.
        start("xterm", { "-geometry", "40x4+0+0", "-e", "sh", "-c",
                         QString("printf 'selectme\\n'; stty raw -echo; exec cat > '%1'").arg(output) });
        const QString window = windowOfClass("XTerm");
        QVERIFY(activate(window));
        QTRY_VERIFY(QFile::exists(output));
        // A double click selects the word under the pointer, which xterm offers as PRIMARY without
        // touching the clipboard.
        xdotool({ "mousemove", "--window", window, "15", "8", "click", "--repeat", "2", "--delay", "80", "1" });
        QTRY_COMPARE(primarySelection(), QByteArray("selectme"));

        QCOMPARE(SystemAutomationManager::shared().captureSelectedText().text, std::optional<QString>("selectme"));

        // The first byte the raw reader sees is the one typed now: the capture sent none.
        xdotool({ "type", "Z" });
        QTRY_VERIFY(QFileInfo(output).size() > 0);
        QFile received(output);
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), QByteArray("Z"));
    }

    // An owner that hands its clipboard over a byte at a time cannot have it put back: it gets no
    // key, and the GUI thread runs while the capture waits for it.
    void aTricklingClipboardOwnerGetsNoKeystrokeAndHoldsNoGuiThread()
    {
        selectAllInMousepad();
        X11TricklingOwner owner("UTF8_STRING", { 1, std::chrono::milliseconds(100), 100 });
        QVERIFY(owner.isOwner());
        QTRY_VERIFY(Platform::pasteboard().types().contains("text/plain"));
        int ticksWhileSending = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            // Counts ticks only while a transfer is under way. The timer can fire only if the
            // event loop runs, so a count above zero shows that the wait did not block the GUI
            // thread.
            if (owner.transfersBegun() > 0 && owner.transfersEnded() == 0)
                ++ticksWhileSending;
        });
        timer.start(10);

        QCOMPARE(SystemAutomationManager::shared().captureSelectedText().text, std::nullopt);

        QVERIFY(ticksWhileSending > 0);
        // The capture gave up before the owner had finished sending, so it did not wait for the
        // full content.
        QCOMPARE(owner.transfersEnded(), 0);
        // Had mousepad received Ctrl+C, it would own the clipboard now.
        QVERIFY(owner.isOwner());
    }

    // Last: the resumed owner is left alone for a while after it did not answer.
    void aHungClipboardOwnerGetsNoKeystroke()
    {
        QProcess* owner = start("xclip", { "-quiet", "-selection", "clipboard", "-i" }, "held by a hung program");
        QTRY_COMPARE(Xclip::read("UTF8_STRING"), QByteArray("held by a hung program"));
        // The selection is made before the owner is stopped, so the empty result below comes from
        // the clipboard that cannot be read and not from a missing selection.
        selectAllInMousepad();
        ::kill(pid_t(owner->processId()), SIGSTOP);

        QCOMPARE(SystemAutomationManager::shared().captureSelectedText().text, std::nullopt);

        ::kill(pid_t(owner->processId()), SIGCONT);
        // Had mousepad received Ctrl+C, it would own the clipboard now.
        QCOMPARE(Xclip::read("UTF8_STRING"), QByteArray("held by a hung program"));
    }

    void aTerminalIsPastedWithShiftInsertFromPrimary()
    {
        QProcess* terminal = start(KEY_LOGGER, { "Gnome-terminal" });
        QVERIFY(activate(windowOfClass("Gnome-terminal")));
        // Taken while the terminal is still in front; the witness started next takes that place,
        // as our panel would.
        const auto target = Platform::workspace().frontmostApplication();
        QProcess* witness = startWitness();

        QVERIFY(pasteInto(*target, "echo pasted"));

        QTRY_VERIFY(terminal->canReadLine());
        QCOMPARE(terminal->readAll(), QByteArray("Shift+Ins\n"));
        // pasteInto() wrote to the clipboard only, so the text in PRIMARY was put there by the
        // paste itself. Terminals read PRIMARY for Shift+Insert.
        QCOMPARE(primarySelection(), QByteArray("echo pasted"));
        stop(terminal);
        stop(witness);
    }

    void aClosedTargetGetsNothingAndNobodyElseDoes()
    {
        QProcess* doomed = start(KEY_LOGGER, { "Doomed" });
        QVERIFY(activate(windowOfClass("Doomed")));
        const auto target = Platform::workspace().frontmostApplication();
        // Closed only after it was recorded, so the target names a window that no longer exists.
        // The paste must report failure and must not fall back to the witness, which is now in
        // front.
        stop(doomed);
        QProcess* witness = startWitness();

        QVERIFY(!pasteInto(*target, "lost"));
        verifyWitnessGotNothing(witness);
        stop(witness);
    }

    // After the capture tests: it changes mousepad's text.
    void thePasteGoesBackIntoMousepad()
    {
        QVERIFY(activate(m_mousepadWindow));
        const auto target = Platform::workspace().frontmostApplication();
        // Selects the old text so that the paste replaces it; otherwise the new text would be
        // added to it and the comparison below would fail.
        xdotool({ "key", "ctrl+a" });
        QProcess* witness = startWitness();

        QVERIFY(pasteInto(*target, "HELLO pasted"));

        // Each retry selects everything and reads it again, until mousepad has handled the paste.
        QTRY_COMPARE(mousepadText(), QString("HELLO pasted"));
        QCOMPARE(Platform::workspace().frontmostApplication()->window, target->window);
        verifyWitnessGotNothing(witness);
        stop(witness);
    }
};

QTEST_MAIN(tst_SystemAutomationX11)
#include "tst_SystemAutomationX11.moc"
