#include "History/ClipboardManager.h"
#include "History/PasteboardCapture.h"
#include "Model/AppModelStore.h"
#include "Model/ClipboardImage.h"
#include "Platform/ImageCodec.h"
#include "InMemoryImageClassifier.h"
#include "InMemoryTextRecognizer.h"
#include "InMemoryUserDefaults.h"
#include "Store/ModelContainer.h"
#include "Platform/Platform.h"
#include "Platform/QtClipboardPasteboard.h"
#include "TemporaryXdg.h"
#include "TicksWhileSending.h"
#include "X11TricklingOwner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

// The history as a user sees it on a real X server: other programs copy, the watcher records.
class tst_ClipboardHistoryX11 : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<ClipboardManager> m_manager;
    QList<QProcess*> m_owners;

    void startOwner(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        auto* owner = new QProcess(this);
        owner->start(program, arguments);
        QVERIFY(owner->waitForStarted());
        if (!input.isNull()) {
            owner->write(input);
            owner->closeWriteChannel();
        }
        m_owners << owner;
    }

    void copyWithXclip(const QByteArray& bytes, const QStringList& targetArguments = {})
    {
        startOwner("xclip", QStringList { "-quiet", "-selection", "clipboard", "-i" } + targetArguments, bytes);
    }

    QStringList texts() const
    {
        QStringList result;
        for (const ClipboardItem& item : m_manager->history())
            result << (item.isText() ? item.text() : QStringLiteral("<image>"));
        return result;
    }

    QStringList typesAt(int index) const
    {
        const auto& context = m_manager->historySourceContexts()[std::size_t(index)];
        return context ? context->pasteboardTypes : QStringList();
    }

    void restartManager()
    {
        m_manager.reset();
        m_manager = std::make_unique<ClipboardManager>(m_container, true);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setTextRecognizer(std::make_unique<InMemoryTextRecognizer>());
        Platform::setImageClassifier(std::make_unique<InMemoryImageClassifier>());
        Platform::setPasteboard(std::make_unique<QtClipboardPasteboard>());
        m_container = ModelContainer::openFile(AppModelStore::schema(), m_xdg.dataHome() + "/default.store");
        restartManager();
    }

    void cleanupTestCase()
    {
        for (QProcess* owner : std::as_const(m_owners)) {
            owner->kill();
            owner->waitForFinished();
        }
        qDeleteAll(m_owners);
        m_manager.reset();
        Platform::utilityPool().waitForDone();
        QCoreApplication::processEvents();
        Platform::setPasteboard(nullptr);
    }

    void copiesOfOtherProgramsLandOnceInOrderAndSurviveARestart()
    {
        m_manager->startMonitoring();

        copyWithXclip("Grüße aus xclip");
        QTRY_COMPARE(texts(), QStringList { "Grüße aus xclip" });

        startOwner(CLIPBOARD_OWNER, { "text/plain=bold words", "text/html=<b>bold</b> words" });
        QTRY_COMPARE(texts(), QStringList({ "Grüße aus xclip", "bold words" }));

        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(QColor(20, 160, 90));
        copyWithXclip(*ImageCodec::pngData(image), { "-t", "image/png" });
        QTRY_COMPARE(texts(), QStringList({ "Grüße aus xclip", "bold words", "<image>" }));

        // A password manager's copy stays pasteable but is never kept.
        startOwner(CLIPBOARD_OWNER, { "text/plain=hunter2", "x-kde-passwordManagerHint=secret" });
        QTRY_VERIFY(QProcess::execute("sh", { "-c", "xclip -o -selection clipboard | grep -q hunter2" }) == 0);
        // The watcher takes copies in order: once a later one is in, the hint's copy was passed over.
        copyWithXclip("after the password");
        QTRY_COMPARE(texts(), QStringList({ "Grüße aus xclip", "bold words", "<image>", "after the password" }));

        QVERIFY(typesAt(0).contains("text/plain"));
        QVERIFY(typesAt(1).contains("text/html"));
        QVERIFY(typesAt(2).contains("image/png"));
        const QString imageFile = m_manager->history()[2].image()->diskURL()->toLocalFile();

        restartManager();
        QCOMPARE(texts(), QStringList({ "Grüße aus xclip", "bold words", "<image>", "after the password" }));
        QCOMPARE(m_manager->history()[2].image()->diskURL()->toLocalFile(), imageFile);
        QVERIFY(QFileInfo::exists(imageFile));
        QCOMPARE(ImageCodec::decodeFile(imageFile)->pixelColor(5, 5), QColor(20, 160, 90));
    }

    // An owner that hands its copy over a byte at a time holds neither the GUI thread while it
    // sends nor the copies after it for longer than its read may take.
    void aTricklingOwnerHoldsNeitherTheGuiThreadNorLaterCopies()
    {
        m_manager->startMonitoring();
        const QStringList before = texts();
        X11TricklingOwner owner("UTF8_STRING", { 1, std::chrono::milliseconds(100), 100 });
        QVERIFY(owner.isOwner());
        QVERIFY(ticksWhileSending(owner));

        copyWithXclip("after the trickle");
        QTRY_COMPARE(texts(), before + QStringList { "after the trickle" });
    }

    // Another program's copy is read off the GUI thread; one too long to keep is still told.
    void anOverlongCopyOfAnotherProgramIsTold()
    {
        m_manager->startMonitoring();
        QSignalSpy told(m_manager.get(), &ClipboardManager::copyTooLong);
        const QByteArray text(PasteboardCapture::maxTextCharacters + 1, 'x');
        copyWithXclip(text);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 30000);
        QCOMPARE(told.first().first().value<qsizetype>(), text.size());
    }
};

QTEST_MAIN(tst_ClipboardHistoryX11)
#include "tst_ClipboardHistoryX11.moc"
