/*
 * Exercises SideEditorDrafts without a view model around it: a test opens an editor, changes
 * something and reads mode, index and text back. The mode names the open editor, with Mode::detail
 * standing for none. The tests cover a draft following its entry to a new index, text going into
 * the open editor only, and the state left after the result editor closes.
 */
#include "Workflow/SideEditorDrafts.h"

#include <QSignalSpy>
#include <QTest>

using Mode = SideEditorDrafts::Mode;

// The drafts alone: where the open editor's draft goes when its entry moves or leaves, and
// what the editors take in.
class tst_SideEditorDrafts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editorsFollowTheirEntries_data()
    {
        QTest::addColumn<Mode>("mode");
        // An empty optional means the entry has left the history; a value is its new index.
        QTest::addColumn<std::optional<int>>("movedTo");
        QTest::newRow("note moved") << Mode::note << std::optional(4);
        QTest::newRow("note gone") << Mode::note << std::optional<int>();
        QTest::newRow("editor moved") << Mode::clipboardEditor << std::optional(0);
        QTest::newRow("editor gone") << Mode::clipboardEditor << std::optional<int>();
    }
    void editorsFollowTheirEntries()
    {
        QFETCH(Mode, mode);
        QFETCH(std::optional<int>, movedTo);
        SideEditorDrafts drafts;
        const auto index = [&] { return mode == Mode::note ? drafts.noteDraftIndex() : drafts.clipboardEditorIndex(); };
        mode == Mode::note ? drafts.openNote(2, QStringLiteral("draft")) : drafts.openClipboardEditor(2, QStringLiteral("draft"));
        // Opening puts the caret behind the text, and "draft" has 5 characters.
        QCOMPARE(drafts.selectionRange(), (TextRange { 5, 0 }));
        // The callback maps an old index to its new one. Index 2, where the draft was opened, is
        // redirected; any other index maps to itself.
        drafts.followEntries([&](int from) { return from == 2 ? movedTo : std::optional(from); });
        QCOMPARE(index(), movedTo);
        // A draft kept under a moved entry is kept; one whose entry is gone goes with its editor.
        QCOMPARE(drafts.mode(), movedTo ? mode : Mode::detail);
        QCOMPARE(drafts.draftText(mode), movedTo ? QStringLiteral("draft") : QString());
    }

    void onlyTheOpenEditorTakesInsertions()
    {
        SideEditorDrafts drafts;
        drafts.openNote(0, QStringLiteral("ab"));
        QVERIFY(!drafts.insert(Mode::clipboardEditor, QStringLiteral("x"), { 1, 0 }));
        QVERIFY(!drafts.insert(Mode::note, std::nullopt, { 1, 0 }));
        // The caret moves from 1 past the one inserted character to 2.
        QCOMPARE(drafts.insert(Mode::note, QStringLiteral("x"), { 1, 0 }), std::optional(TextRange { 2, 0 }));
        QCOMPARE(drafts.noteDraftText(), QStringLiteral("axb"));
        QCOMPARE(drafts.clipboardEditorDraftText(), QString());
    }

    void closingTheResultDropsItsBase()
    {
        SideEditorDrafts drafts;
        // The draft equals version 1 of the base, so saving is allowed without a change.
        drafts.openResult({ std::nullopt, { QStringLiteral("v1"), QStringLiteral("v2") }, 1 }, QStringLiteral("v2"));
        QVERIFY(drafts.canSave());
        drafts.closeResult();
        QVERIFY(drafts.resultBase().versions.isEmpty());
        QCOMPARE(drafts.resultBase().versionIndex, 0);
        QCOMPARE(drafts.updatedResultDraftText(), QString());
        QCOMPARE(drafts.mode(), Mode::detail);
    }
};

QTEST_GUILESS_MAIN(tst_SideEditorDrafts)
#include "tst_SideEditorDrafts.moc"
