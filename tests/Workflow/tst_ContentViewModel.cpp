#include "WorkflowFixture.h"

#include "History/ClipboardHistorySearchController.h"
#include "Workflow/ContentViewModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class tst_ContentViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsEmptyWithTheHistoryMirrored()
    {
        WorkflowFixture f;
        f.addTexts({ "alpha", "beta" });
        ContentViewModel& model = f.makeViewModel();

        QCOMPARE(model.clipboardHistorySnapshot(), f.clipboard().history());
        QCOMPARE(model.clipboardHistoryIDSnapshot(), f.clipboard().modelIDs());
        QCOMPARE(model.clipboardHistoryDateSnapshot(), f.clipboard().historyDates());
        QCOMPARE(model.clipboardHistoryNoteSnapshot(), QStringList({ "", "" }));
        QCOMPARE(model.clipboardHistoryPinnedSnapshot(), std::vector<bool>({ false, false }));
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QVERIFY(model.originalText().isEmpty());
        QCOMPARE(model.sidePanelMode(), ContentViewModel::SidePanelMode::detail);
        QCOMPARE(model.textSideEditorSelectionRange(), TextRange());
        QCOMPARE(model.updatedTextHistoryIndex(), 0);
        QCOMPARE(model.clipboardSelectionMutationID(), quint64(0));
        QVERIFY(model.historySearch().isContentDirty());
        QVERIFY(!model.historySearch().isMetadataDirty());
    }

    void permissionSheetAtStart_data()
    {
        QTest::addColumn<bool>("onboardingCompleted");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("hotkeySheet");
        QTest::addColumn<bool>("permissionSheet");
        QTest::newRow("first launch, untrusted") << false << false << true << false;
        QTest::newRow("first launch, trusted") << false << true << true << false;
        QTest::newRow("onboarded, untrusted") << true << false << false << true;
        QTest::newRow("onboarded, trusted") << true << true << false << false;
    }
    void permissionSheetAtStart()
    {
        QFETCH(bool, onboardingCompleted);
        QFETCH(bool, trusted);
        QFETCH(bool, hotkeySheet);
        QFETCH(bool, permissionSheet);
        WorkflowFixture f;
        f.setOnboardingCompleted(onboardingCompleted);
        f.setTrusted(trusted);
        ContentViewModel& model = f.makeViewModel();

        QCOMPARE(model.showHotkeySetupModal(), hotkeySheet);
        QCOMPARE(model.hasPermission(), trusted);
        f.scheduler().advance(499ms);
        QVERIFY(!model.showPermissionModal());
        f.scheduler().advance(1ms);
        QCOMPARE(model.showPermissionModal(), permissionSheet);
    }

    void aPublishedPropertyAnnouncesRealChangesOnly()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        QSignalSpy spy(&model, &ContentViewModel::originalTextChanged);

        model.setOriginalText("a");
        model.setOriginalText("a");
        model.setProperty("originalText", QStringLiteral("b"));

        QCOMPARE(spy.count(), 2);
        QCOMPARE(model.property("originalText").toString(), QStringLiteral("b"));
    }
};

QTEST_GUILESS_MAIN(tst_ContentViewModel)
#include "tst_ContentViewModel.moc"
