#include "UserFlowSession.h"

#include "AccessibleText.h"
#include "Store/ModelStoreLoader.h"
#include "Store/ModelValue.h"
#include "Store/SqliteDatabase.h"
#include "Store/SqliteError.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <csignal>

namespace {

// The classifier's first label for the photograph is one of these (its golden answer).
const QStringList catLabels { QStringLiteral("tiger cat"), QStringLiteral("tabby"), QStringLiteral("Egyptian cat") };
// The history row of the other program's whole text, as it is named on screen.
const QString copiedTextRow = QStringLiteral("A line the other program keeps. And a second one.");
// A question that keeps the keyboard this long has it for the key that answers it (as the dialog
// user flow waits).
constexpr int questionSettleMs = 700;

struct SavedImage {
    QStringList labels;
    QString recognizedText;
};

} // namespace

// The road of a user of the installed app: run by scripts/test-install, which names the command
// that starts the install (with the checkout and the build folders out of its reach) in
// $QUORVEL_INSTALLED_COMMAND, and the file for the libraries it has loaded by the end in
// $QUORVEL_LOADED_LIBRARIES. A copied photograph gets its labels from the installed classifier and
// is found by searching for one, and a request to the on-device model, which is not downloaded,
// asks for the download, which fails clearly (nothing is downloaded in tests).
class InstalledRoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copiesAreLabelledAndFoundAndTheMissingModelIsSaid();

private:
    // The running app's saved history; throws SqliteError while there is none.
    static std::unique_ptr<SqliteDatabase> savedHistory(UserFlowSession& session);
    static std::optional<SavedImage> savedImage(UserFlowSession& session);
    static bool savedTextCopies(UserFlowSession& session);
    static QStringList loadedLibraries(qint64 pid);
};

std::unique_ptr<SqliteDatabase> InstalledRoad::savedHistory(UserFlowSession& session)
{
    auto store = SqliteDatabase::openExistingFile(session.dataHome() + QStringLiteral("/Quorvel/")
                                                  + QLatin1String(ModelStoreLoader::storeName));
    store->setBusyTimeout(1000);
    return store;
}

std::optional<SavedImage> InstalledRoad::savedImage(UserFlowSession& session)
{
    try {
        const auto store = savedHistory(session);
        SqliteStatement& image = store->statement(
            R"(SELECT "imageDetectedLabels", "imageRecognizedText" FROM "ClipboardItemModel" WHERE "type" = 'image')");
        if (!image.step())
            return std::nullopt;
        const QStringList labels = ModelValue<QStringList>::read(image, 0);
        if (labels.isEmpty())
            return std::nullopt;
        return SavedImage { labels, image.text(1) };
    } catch (const SqliteError&) {
        return std::nullopt;
    }
}

bool InstalledRoad::savedTextCopies(UserFlowSession& session)
{
    try {
        const auto store = savedHistory(session);
        SqliteStatement& count = store->statement(R"(SELECT count(*) FROM "ClipboardItemModel" WHERE "type" = 'text')");
        return count.step() && count.integer(0) > 0;
    } catch (const SqliteError&) {
        return false;
    }
}

QStringList InstalledRoad::loadedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> libraries;
    static const QRegularExpression library(QStringLiteral(R"((/\S+\.so(\.[0-9.]+)?)$)"));
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch match = library.match(QString::fromUtf8(line));
        if (match.hasMatch())
            libraries.insert(match.captured(1));
    }
    QStringList sorted(libraries.cbegin(), libraries.cend());
    sorted.sort();
    return sorted;
}

void InstalledRoad::copiesAreLabelledAndFoundAndTheMissingModelIsSaid()
{
    const QString command = qEnvironmentVariable("QUORVEL_INSTALLED_COMMAND");
    const QString librariesFile = qEnvironmentVariable("QUORVEL_LOADED_LIBRARIES");
    QVERIFY2(!command.isEmpty() && !librariesFile.isEmpty(), "scripts/test-install runs this road");
    UserFlowSession session(command);
    QVERIFY(session.startReturningUser());

    QVERIFY(session.copyInOtherProgram());
    QVERIFY(session.waitFor([&] { return savedTextCopies(session); }, QStringLiteral("the copied text saved")));
    const QString photograph = session.home() + QStringLiteral("/cat.png");
    QVERIFY(QImage(QStringLiteral(RUNTIME_TEST_DATA "/cat.jpg")).save(photograph));
    QProcess xclip;
    xclip.setProcessChannelMode(QProcess::ForwardedChannels);
    xclip.start(QStringLiteral("xclip"), { "-quiet", "-selection", "clipboard", "-target", "image/png", "-in", photograph });
    QVERIFY(xclip.waitForStarted());
    std::optional<SavedImage> image;
    QVERIFY(session.waitFor([&] { return (image = savedImage(session)).has_value(); }, QStringLiteral("the photograph saved with labels")));
    QVERIFY2(catLabels.contains(image->labels.first()), qPrintable(image->labels.join(u", ")));
    QVERIFY2(image->recognizedText.isEmpty(), qPrintable(image->recognizedText));

    // A search for its first label's first word shows the photograph's row, named by its labels, alone.
    const QString imageRow = QStringLiteral("Image: ") + image->labels.join(QStringLiteral(", "));
    const QString query = image->labels.first().section(QLatin1Char(' '), 0, 0);
    QVERIFY(session.showMainPanel());
    QVERIFY(session.waitFor([&] { return session.appShows(imageRow) && session.appShows(copiedTextRow); },
                            QStringLiteral("both copies in the history")));
    QVERIFY(session.type(query));
    QVERIFY(session.waitFor([&] { return session.appShows(imageRow) && !session.appShows(copiedTextRow); },
                            QStringLiteral("the photograph alone found by its label")));
    QVERIFY(session.press(QStringLiteral("Escape Escape")));

    QVERIFY(session.showPanelsWithText("Text to fix.\n"));
    QVERIFY(session.type(QStringLiteral("Shorter")) && session.press(QStringLiteral("Return")));
    const auto question = session.activeDialog(QStringLiteral("the question about the missing model"));
    QVERIFY(question);
    QVERIFY(session.appShows(QStringLiteral("Download Local AI Model?")));
    // Its first button, Download, has the keyboard once the question has settled with it.
    QVERIFY(session.holdsFor([&] { return session.hasKeyboard(question) && AccessibleText::has(session.appPid(), QStringLiteral("Download"), AccessibleText::State::focused); },
                             QStringLiteral("the question with the keyboard in its Download button"), questionSettleMs));
    QVERIFY(session.press(QStringLiteral("space")));
    QVERIFY(session.waitFor([&] { return !session.desktop().describe(question->id).viewable; }, QStringLiteral("the question answered")));
    QVERIFY(session.activeDialog(QStringLiteral("the error of the failed download"), question->id));
    QVERIFY(session.appShows(QStringLiteral("Could Not Download Model")));
    QVERIFY(session.press(QStringLiteral("Return")));

    QFile libraries(librariesFile);
    QVERIFY(libraries.open(QIODevice::WriteOnly));
    libraries.write(loadedLibraries(session.appPid()).join(QLatin1Char('\n')).toUtf8() + '\n');
    libraries.close();
    const UserFlowSession::Ending ending = session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs);
    QVERIFY(ending.ended);
    QCOMPARE(ending.exitCode, 0);
    xclip.terminate();
    xclip.waitForFinished();
}

QTEST_GUILESS_MAIN(InstalledRoad)
#include "InstalledRoad.moc"
