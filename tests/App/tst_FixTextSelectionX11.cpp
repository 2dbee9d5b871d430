/*
 * Runs the built program with --fix-text against a real X selection and checks what reaches the
 * running instance. The test claims the primary role in a temporary runtime folder and hands the
 * same folder to the program, so the two meet there. A selected text must arrive once and
 * unchanged; with nothing selected, the program must fail with a message and send no request.
 */
#include "App/InstanceRequest.h"
#include "App/SingleInstance.h"
#include "TemporaryXdg.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;

QByteArray primarySelection()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { "-o", "-selection", "primary" });
    xclip.waitForFinished(5000);
    return xclip.readAllStandardOutput();
}

} // namespace

// `quorvel --fix-text` takes what another program has selected (the PRIMARY selection) to the
// running instance, which the test plays.
class tst_FixTextSelectionX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectionIsForwarded_data();
    void selectionIsForwarded();

private:
    TemporaryXdg m_xdg;
};

void tst_FixTextSelectionX11::selectionIsForwarded_data()
{
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<int>("exitCode");
    // The two-byte letter and the final newline show that the text is neither recoded nor trimmed
    // on its way.
    QTest::newRow("text") << QByteArray("selected w\xc3\xb6rds\n") << 0;
    QTest::newRow("nothing") << QByteArray() << 1;
}

void tst_FixTextSelectionX11::selectionIsForwarded()
{
    QFETCH(QByteArray, selected);
    QFETCH(int, exitCode);
    QProcess owner; // another program with a selection
    // With -quiet xclip stays in the foreground, so this process itself owns the selection until
    // it is killed at the end.
    owner.start(QStringLiteral("xclip"), { "-selection", "primary", "-quiet" });
    owner.write(selected);
    owner.closeWriteChannel();
    QTRY_COMPARE(primarySelection(), selected);

    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    QList<InstanceRequest> requests;
    QVERIFY(first.claim(2s) == SingleInstance::Role::primary);
    QVERIFY(first.listen([&](const QByteArray& data) {
        // Data that cannot be decoded still adds an entry, so it counts as a request in the checks
        // below.
        requests << InstanceRequest::decoded(data).value_or(InstanceRequest {});
        return QtFuture::makeReadyFuture(InstanceRequest::encodedAnswer(std::nullopt));
    }));

    QProcess quorvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    quorvel.setProcessEnvironment(environment);
    quorvel.start(QStringLiteral(QUORVEL_BINARY), { "--fix-text" });
    // This wait keeps the test's event loop running, so the test can act as the running instance
    // while the program is at work.
    QTRY_VERIFY_WITH_TIMEOUT(quorvel.state() == QProcess::NotRunning, 30000);
    QCOMPARE(quorvel.exitCode(), exitCode);
    if (exitCode != 0) {
        QVERIFY(quorvel.readAllStandardError().contains("No text selected."));
        QVERIFY(requests.isEmpty());
    } else {
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().fixText->text, QString::fromUtf8(selected));
    }
    owner.kill();
    owner.waitForFinished();
}

QTEST_MAIN(tst_FixTextSelectionX11)
#include "tst_FixTextSelectionX11.moc"
