/*
 * Checks how typed queries are matched against a clipboard history and how the resulting list is
 * kept up when the query or the history changes. Tests fill parallel arrays, pass a snapshot of
 * them to a controller, and compare the listed indices with hand-written ones or with a fresh
 * controller's full filter. The controller is told about changes rather than finding them, so the
 * tests play its owner: they set the query or a dirty flag first and filter afterwards. After a
 * history change the order is to carry over the index, then the result, and to fall back to a full
 * filter when either is refused. The last tests drive the same steps from a real manager,
 * including image analysis and a restart.
 */
#include "History/ClipboardHistorySearchController.h"
#include "History/SearchText.h"
#include "HistoryArrays.h"
#include "HistoryFixture.h"
#include "Model/VisionMetadataChanges.h"
#include "Model/ClipboardImage.h"

#include <QTest>
#include <thread>

using Controller = ClipboardHistorySearchController;
using Indices = std::vector<int>;
using OptionalIndex = std::optional<int>;
// QTest::addColumn needs a type known to Qt's metatype system, as for the Indices column of
// filter_data. The macro specialises a Qt template, so it has to stand outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(Indices)
Q_DECLARE_METATYPE(OptionalIndex)

namespace {

// The owner's arrays, with a shorthand for text entries.
struct History : HistoryArrays {
    // Returns the index of the new entry, which filterMatchesTheFoldedTexts collects as its
    // expected result. Without a note the entry gets a null string, which is different from the
    // blank note of entry 9 in sampleHistory.
    int addText(const QString& text, bool isPinned = false, const QString& note = {},
                const std::optional<ClipboardSourceContext>& source = std::nullopt)
    {
        return add(ClipboardItem(text), isPinned, note, source);
    }
};

// An empty bundleID leaves the field untouched instead of storing an empty string, so a context
// made from a name alone carries no desktop entry.
ClipboardSourceContext source(const QString& app, const QString& bundleID = {})
{
    ClipboardSourceContext context;
    context.appName = app;
    if (!bundleID.isEmpty())
        context.bundleIdentifier = bundleID;
    return context;
}

// The path points to no file, so these tests depend on the metadata given here and not on pixels.
// The hash is derived from the name: two images with different names count as different content.
// An empty recognizedText stands for an image that has not been analysed.
std::shared_ptr<ClipboardImage> image(const QString& name, const QString& recognizedText = {})
{
    return ClipboardImage::create(QUrl::fromLocalFile(QStringLiteral("/nonexistent/%1.png").arg(name)),
                                  QStringLiteral("sha-%1").arg(name), recognizedText, {}, std::nullopt);
}

// The owner applying a typed query (a changed query, narrowed when it grows).
void type(Controller& controller, const History& history, const QString& query)
{
    // The same query again does nothing, even after a dirty flag was set. A test that changes the
    // history under an unchanged query therefore has to call applyFilter itself.
    if (query == controller.appliedQuery())
        return;
    // Copied before setAppliedQuery replaces it, because narrowingCandidates compares the old
    // query with the new one. The candidates are the list of the old query and are fetched before
    // applyFilter overwrites that list.
    const QString previous = controller.appliedQuery();
    controller.setAppliedQuery(query);
    controller.applyFilter(history.snapshot(), false, controller.narrowingCandidates(previous, query));
}

// What the full filter would list for the applied query.
Indices fullFilter(const History& history, const QString& query)
{
    // A new controller has no index, no earlier result and no candidates, so its answer cannot be
    // coloured by narrowing or carry-over. That makes it the reference the shortcuts are compared
    // with.
    Controller fresh;
    fresh.setAppliedQuery(query);
    fresh.applyFilter(history.snapshot(), false, std::nullopt);
    return fresh.filteredIndices();
}

// The owner's copies of the manager's arrays.
History copiesOf(const ClipboardManager& manager)
{
    // The five arrays are parallel: position i in each describes the same entry, so they must be
    // taken together with no change of the manager in between. Being copies, they keep the old
    // state while the manager moves on, which is what a carry-over needs as its previous history.
    History copies;
    copies.items = manager.history();
    copies.ids = manager.modelIDs();
    copies.pinned = manager.historyPinnedStates();
    copies.notes = manager.historyNotes();
    copies.sources = manager.historySourceContexts();
    return copies;
}

// One history for the filter table; the comments give each entry's index.
History sampleHistory()
{
    // Tests name these entries by index, so a new one belongs at the end. It must also stay clear
    // of the words that are expected to match nothing or just one entry: "zebra", "total" and
    // "hiddenword", for example, may not appear in searchable text here.
    History history;
    history.addText(QStringLiteral("Hello World"));                                                     // 0
    history.addText(QStringLiteral("Meeting notes"), true, QStringLiteral("Call Alice"));               // 1
    // "hiddenword" stands in the RTF and HTML forms but not in the plain text, so a match for it
    // would show that the rich forms had been searched.
    history.add(ClipboardItem(QStringLiteral("plain words"),
                              ClipboardRichText::create(QByteArray("{\\rtf1 plain words hiddenword}"), std::nullopt,
                                                        QByteArray("<p>plain words <b>hiddenword</b></p>"))));  // 2
    history.addText(QStringLiteral("lorem"), false, QStringLiteral("Ask Bob"));                          // 3
    history.addText(QStringLiteral("ls -la"), false, {},
                    source(QStringLiteral("Terminal"), QStringLiteral("org.example.Terminal.desktop")));  // 4
    history.add(ClipboardItem(image(QStringLiteral("receipt"))), false, QStringLiteral("Receipt"));      // 5
    history.add(ClipboardItem(image(QStringLiteral("photo"))), false, {}, source(QStringLiteral("Camera")));  // 6
    history.addText(QStringLiteral(" world peace"));                                                     // 7
    // A context that exists but has no fields set, unlike the missing context of the entries
    // above. The "no source details" row uses it to check that a placeholder sentence is not
    // searched.
    history.addText(QStringLiteral("ipsum"), false, {}, ClipboardSourceContext());                       // 8
    history.addText(QStringLiteral("hello again"), true, QStringLiteral("   "));                         // 9
    history.addText(QStringLiteral("worldwide café"));                                                   // 10
    history.add(ClipboardItem(image(QStringLiteral("scan"), QStringLiteral("  Invoice 42 \n"))));       // 11
    // The name and the window title should be found, while the desktop entry, role and clipboard
    // formats are decoys. "cat", for instance, occurs in "application/x-gtk-text-buffer-rich-text"
    // and nowhere in the searchable texts.
    ClipboardSourceContext editor = source(QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad.desktop"));
    editor.windowTitle = QStringLiteral("Shopping list - Mousepad");
    editor.elementRole = QStringLiteral("text");
    editor.pasteboardTypes = { QStringLiteral("application/x-gtk-text-buffer-rich-text"), QStringLiteral("TARGETS") };
    history.addText(QStringLiteral("milk, eggs"), false, {}, editor);                                    // 12
    return history;
}

} // namespace

// QTest runs each private slot as a test and calls the slot of the same name ending in _data first
// to get its rows. Each test makes its own controller and history, so no index, query or dirty
// flag carries over from one to the next.
class tst_ClipboardHistorySearchController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An index made on another thread is taken in one step when nothing changed meanwhile: the
    // next filter does not build, and lists what the full filter lists.
    void preparedIndex_data()
    {
        // The flag is the one difference between the rows: it decides whether the prepared index
        // is accepted or turned down.
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::newRow("nothing changed meanwhile") << false;
        QTest::newRow("the entries changed meanwhile") << true;
    }

    void preparedIndex()
    {
        QFETCH(bool, changedMeanwhile);
        History history;
        // "beta" is reachable in three ways: in the content of entry 0, in the note of pinned
        // entry 1 and in the source of entry 2. The comparison below thus covers the content, the
        // note and the source part of an adopted index.
        history.addText("alpha beta");
        history.addText("gamma", true, "beta note");
        history.addText("delta", false, {}, source("Beta Editor"));
        Controller controller;
        const auto prepared = controller.prepareIndex(history.snapshot());
        QVERIFY(prepared);
        // build gets the prepared data and not the controller, so the work on the other thread
        // does not touch the controller's state. The join comes first because it makes that
        // thread's writes visible here before the index is adopted.
        std::thread([&] { Controller::build(*prepared); }).join();
        if (changedMeanwhile)
            controller.setContentDirty(true);

        // A new controller is already content dirty, so the flag reads the same in both rows at
        // this point. Refusal must therefore come from the setContentDirty call made after
        // prepareIndex, not from the flag's value.
        QCOMPARE(controller.adoptPreparedIndex(*prepared), !changedMeanwhile);
        QCOMPARE(controller.isContentDirty(), changedMeanwhile);
        controller.setAppliedQuery("beta");
        // In the refused row the content is still dirty, so this call has to build the index
        // itself. Both rows must end with the same list, whichever way the index was made.
        controller.applyFilter(history.snapshot(), false, std::nullopt);
        QCOMPARE(controller.filteredIndices(), fullFilter(history, "beta"));
        // A current index needs no preparing.
        QVERIFY(!controller.prepareIndex(history.snapshot()));
    }

    void readingWithoutQuery()
    {
        // Without a query the visible list is the whole history, so position and history index are
        // the same number. The controller does not hold the history, which is why the count comes
        // in as an argument: with 5 entries the last index is 4, and 5 or -1 give no value.
        const Controller controller;
        QCOMPARE(controller.lastVisibleIndex(0), OptionalIndex());
        QCOMPARE(controller.lastVisibleIndex(5), OptionalIndex(4));
        QCOMPARE(controller.historyIndex(2, 5), OptionalIndex(2));
        QCOMPARE(controller.historyIndex(5, 5), OptionalIndex());
        QCOMPARE(controller.historyIndex(-1, 5), OptionalIndex());
        QCOMPARE(controller.position(3, 5), OptionalIndex(3));
        QCOMPARE(controller.position(5, 5), OptionalIndex());
        // The range is half open: 1 to 4 yields 1, 2, 3, and equal bounds yield an empty list.
        QCOMPARE(controller.visibleHistoryIndices(1, 4), Indices({ 1, 2, 3 }));
        QCOMPARE(controller.visibleHistoryIndices(2, 2), Indices());
    }

    void filterWithoutQueryNeitherBuildsNorReads()
    {
        const History history = sampleHistory();
        Controller controller;
        // With no query there is nothing to match, so the call returns a default result. The
        // content stays dirty, which shows that the index was not built; the first real query pays
        // for it.
        QCOMPARE(controller.applyFilter(history.snapshot(), true, std::nullopt), Controller::FilterResult());
        QVERIFY(controller.isContentDirty());
        QVERIFY(controller.filteredIndices().empty());
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Indices>("expected");
        // Entry 9 is pinned and entry 0 is not. Pinned matches are listed after unpinned ones,
        // towards the newest end of the list.
        QTest::newRow("content, pinned last") << QStringLiteral("hello") << Indices({ 0, 9 });
        QTest::newRow("upper case query") << QStringLiteral("HELLO") << Indices({ 0, 9 });
        QTest::newRow("mixed case query") << QStringLiteral("hElLo WoRlD") << Indices({ 0 });
        QTest::newRow("without blank") << QStringLiteral("world") << Indices({ 0, 7, 10 });
        QTest::newRow("leading blank kept") << QStringLiteral(" world") << Indices({ 0, 7 });
        QTest::newRow("note only, unpinned") << QStringLiteral("bob") << Indices({ 3 });
        QTest::newRow("note only, pinned") << QStringLiteral("alice") << Indices({ 1 });
        // Content and note are joined by a line break and searched as one text. Entry 1 becomes
        // "meeting notes", a break, then "call alice", so a query can span the seam.
        QTest::newRow("content runs into the note") << QStringLiteral("notes\ncall") << Indices({ 1 });
        // Entry 9 has a note of three blanks. It is not treated as missing: the line break and the
        // blanks after "hello again" are part of the searched text.
        QTest::newRow("blank note counts") << QStringLiteral("again\n ") << Indices({ 9 });
        QTest::newRow("unanalysed image by note") << QStringLiteral("receipt") << Indices({ 5 });
        QTest::newRow("unanalysed image by source") << QStringLiteral("camera") << Indices({ 6 });
        QTest::newRow("recognised text, trimmed") << QStringLiteral("invoice 42") << Indices({ 11 });
        QTest::newRow("rich text not searched") << QStringLiteral("hiddenword") << Indices();
        // "term" occurs in the application name "Terminal" but not in the content "ls -la", so the
        // entry is found through its source alone.
        QTest::newRow("source only below content") << QStringLiteral("term") << Indices({ 4 });
        QTest::newRow("window title") << QStringLiteral("shopping list") << Indices({ 12 });
        QTest::newRow("application name") << QStringLiteral("MOUSEPAD") << Indices({ 12 });
        // Only what the entry shows is searched: no clipboard format, desktop entry, element role,
        // row label or the sentence of a source without details.
        QTest::newRow("clipboard format") << QStringLiteral("cat") << Indices();
        QTest::newRow("clipboard target") << QStringLiteral("targets") << Indices();
        QTest::newRow("desktop entry") << QStringLiteral("org.xfce") << Indices();
        QTest::newRow("element role") << QStringLiteral("text") << Indices();
        QTest::newRow("row label") << QStringLiteral("Desktop entry") << Indices();
        QTest::newRow("label with value") << QStringLiteral("app: ") << Indices();
        QTest::newRow("no rows: fallback sentence") << QStringLiteral("no source details") << Indices();
        // The query spells the accent as a separate combining mark, while entry 10 holds a single
        // "é". Both fold to the same form, in contrast to the next row, where a plain "e" does not
        // match "é".
        QTest::newRow("canonically equivalent") << QStringLiteral("CAFE\u0301") << Indices({ 10 });
        QTest::newRow("accents count") << QStringLiteral("cafe") << Indices();
        QTest::newRow("no match") << QStringLiteral("zebra") << Indices();
    }

    void filter()
    {
        QFETCH(QString, query);
        const History history = sampleHistory();
        Controller controller;
        controller.setAppliedQuery(query);
        // No candidates are passed, so the whole history is tested and the index is built on the
        // way, as a new controller starts without one.
        controller.applyFilter(history.snapshot(), false, std::nullopt);
        QTEST(controller.filteredIndices(), "expected");
        QCOMPARE(controller.appliedQuery(), query);
    }

    // Texts that fold in every way, with and without notes: a query lists exactly the entries
    // whose folded content, a line break and folded note hold it.
    void filterMatchesTheFoldedTexts_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("matches");
        QTest::newRow("ascii, upper-case query") << QStringLiteral("HELLO wor") << 1;
        QTest::newRow("upper-case non-ascii text") << QStringLiteral("äö") << 1;
        // Folding does not expand "ß" to "ss", so "strasse" misses "Straße". The next row finds it
        // because the query keeps the "ß".
        QTest::newRow("upper-case non-ascii query") << QStringLiteral("ÄÖ STRASSE") << 0;
        QTest::newRow("sharp s") << QStringLiteral("STRAße") << 1;
        QTest::newRow("dotted capital I") << QStringLiteral("İst") << 1;
        // Lower-casing "İ" gives an "i" followed by a combining dot. The dot stands between "i"
        // and "st", so a plain "ist" does not occur in "İstanbul".
        QTest::newRow("plain i") << QStringLiteral("ist") << 0;
        // The two Greek entries stay distinct: a capital sigma folds to the ordinary small one,
        // while an already written final "ς" is kept. This row finds the upper-case word and the
        // next one the lower-case word, one match each.
        QTest::newRow("sigma") << QStringLiteral("ΣΕΥΣ") << 1;
        QTest::newRow("final sigma") << QStringLiteral("υς") << 1;
        QTest::newRow("decomposed query") << QStringLiteral("CAFE\u0301") << 2;
        QTest::newRow("precomposed query") << QStringLiteral("café") << 2;
        QTest::newRow("cjk") << QStringLiteral("東京 TOKYO") << 1;
        // Seven entries contain a blank: "Hello World", "ÄÖ Straße", the decomposed "café", the
        // two blanks, the Tokyo entry, "Meeting NOTES" and "x", the last through its note.
        QTest::newRow("blank") << QStringLiteral(" ") << 7;
        QTest::newRow("into the note") << QStringLiteral("NOTES\ncall å") << 1;
        QTest::newRow("folded text into the note") << QStringLiteral("ärger\nÄ") << 1;
        // The three matches are the three entries with a note. No content here has a line break of
        // its own, so the match comes from the joining break.
        QTest::newRow("line breaks") << QStringLiteral("\n") << 3;
        QTest::newRow("into a blank note") << QStringLiteral("x\n  ") << 1;
        QTest::newRow("note only") << QStringLiteral("ålice") << 1;
        QTest::newRow("no match") << QStringLiteral("zebra") << 0;
    }

    void filterMatchesTheFoldedTexts()
    {
        QFETCH(QString, query);
        const QList<std::pair<QString, QString>> entries = {
            { QStringLiteral("Hello World"), {} },
            { QStringLiteral("ÄÖ Straße"), {} },
            { QStringLiteral("İstanbul"), {} },
            { QStringLiteral("ΟΔΥΣΣΕΥΣ"), {} },
            { QStringLiteral("οδυσσευς"), {} },
            { QStringLiteral("cafe\u0301 (decomposed)"), {} },
            { QStringLiteral("Café"), {} },
            { QString(), {} },
            { QStringLiteral("  "), {} },
            { QStringLiteral("東京 Tokyo 🙂"), {} },
            { QStringLiteral("Meeting NOTES"), QStringLiteral("Call Ålice") },
            { QStringLiteral("ÄRGER"), QStringLiteral("Ärger\nagain") },
            { QStringLiteral("x"), QStringLiteral("   ") },
        };
        History history;
        Indices expected;
        // Both sides are folded by the same function and then compared as bytes. The expected list
        // is thus worked out by a plain substring test, independent of how the controller stores
        // its texts.
        const QByteArray foldedQuery = SearchText::folded(query);
        for (const auto& [text, note] : entries) {
            const int index = history.addText(text, false, note);
            // The break is added only when there is a note. With an unconditional break, a query
            // of one line break would match all thirteen entries instead of three.
            const QByteArray folded = SearchText::folded(text) + (note.isEmpty() ? QByteArray() : '\n' + SearchText::folded(note));
            if (folded.contains(foldedQuery))
                expected.push_back(index);
        }
        // The fixed count guards the reference itself. If folding changed, the controller and the
        // computed list could still agree with each other while both were wrong.
        QTEST(int(expected.size()), "matches");
        QCOMPARE(fullFilter(history, query), expected);
    }

    // Entries of one source context (the history shares it between them) are found by it, whether
    // their texts are made together or one joins the others later.
    void entriesOfOneSource()
    {
        History history;
        const auto editor = std::make_shared<const ClipboardSourceContext>(source(QStringLiteral("Shared Editor")));
        for (int i = 0; i < 3; ++i) {
            history.addText(QStringLiteral("entry %1").arg(i));
            // addText takes a context by value, so the shared pointer is put in afterwards. The
            // three entries then refer to one and the same context object, not to equal copies.
            history.sources.back() = editor;
        }
        history.addText(QStringLiteral("other"), false, {}, source(QStringLiteral("Terminal")));
        Controller controller;
        // No content holds "shared editor", so the three matches come from the source alone. Entry
        // 3 has another source and must stay out.
        type(controller, history, QStringLiteral("shared editor"));
        QCOMPARE(controller.filteredIndices(), Indices({ 0, 1, 2 }));

        history.addText(QStringLiteral("entry 4"));
        history.sources.back() = editor;
        // The query has not changed, so type would return early. The new entry is announced
        // through the dirty flag and the filter is run directly; entry 4 must then be found
        // through a context that was already in use.
        controller.setContentDirty(true);
        controller.applyFilter(history.snapshot(), false, std::nullopt);
        QCOMPARE(controller.filteredIndices(), Indices({ 0, 1, 2, 4 }));
    }

    void groupOrderAndReading()
    {
        History history;
        for (int i = 0; i < 10; ++i)
            history.addText(QStringLiteral("entry %1").arg(i));
        // The three matches fall into three groups: 2 is pinned, 7 matches in its content and 9
        // only in its source. The remaining entries keep "entry N", which does not contain
        // "alpha".
        history.items[2] = ClipboardItem(QStringLiteral("alpha pinned"));
        history.pinned[2] = true;
        history.items[7] = ClipboardItem(QStringLiteral("alpha"));
        history.sources[9] = std::make_shared<const ClipboardSourceContext>(source(QStringLiteral("Alpha Editor")));
        Controller controller;
        controller.setAppliedQuery(QStringLiteral("alpha"));
        const auto result = controller.applyFilter(history.snapshot(), true, std::nullopt);
        // Source-only matches come first, then unpinned content matches, then pinned ones. The
        // list therefore runs 9, 7, 2, although the history order is 2, 7, 9.
        QCOMPARE(controller.filteredIndices(), Indices({ 9, 7, 2 }));
        // The result names the history index at the end of the list, here 2, and says that the
        // list is not empty.
        QCOMPARE(result, (Controller::FilterResult { 2, false }));
        QCOMPARE(controller.lastVisibleIndex(10), OptionalIndex(2));
        QCOMPARE(controller.historyIndex(0, 10), OptionalIndex(9));
        // With a query applied the list has three positions, so position 3 has no entry although
        // the history count of 10 would allow it. Position 2 is the last valid one.
        QCOMPARE(controller.historyIndex(3, 10), OptionalIndex());
        // The reverse of historyIndex: entry 9 stands at position 0 and entry 2 at position 2.
        // Entry 5 is not in the list and has no position.
        QCOMPARE(controller.position(9, 10), OptionalIndex(0));
        QCOMPARE(controller.position(2, 10), OptionalIndex(2));
        QCOMPARE(controller.position(5, 10), OptionalIndex());
        QCOMPARE(controller.visibleHistoryIndices(1, 3), Indices({ 7, 2 }));
        QCOMPARE(controller.visibleHistoryIndices(0, 3), Indices({ 9, 7, 2 }));
    }

    void noMatch()
    {
        const History history = sampleHistory();
        Controller controller;
        controller.setAppliedQuery(QStringLiteral("zebra"));
        // A query without matches gives no last index and sets the empty flag. That differs from
        // the default result, which is what a missing query returns.
        QCOMPARE(controller.applyFilter(history.snapshot(), true, std::nullopt), (Controller::FilterResult { std::nullopt, true }));
        // The history still has entries, but an applied query that matches nothing must not fall
        // back to showing them.
        QCOMPARE(controller.lastVisibleIndex(history.snapshot().count()), OptionalIndex());
        QCOMPARE(controller.position(0, history.snapshot().count()), OptionalIndex());
    }

    void candidatesOutsideTheHistoryAreSkipped()
    {
        const History history = sampleHistory();
        Controller controller;
        controller.setAppliedQuery(QStringLiteral("hello"));
        // Only the candidates are tested, in their order; 0 matches too but is not among them.
        controller.applyFilter(history.snapshot(), false, Indices({ -1, 9, 3, 99 }));
        // -1 and 99 lie outside the thirteen entries and must not be read; 3 is valid but does not
        // contain "hello". That leaves 9.
        QCOMPARE(controller.filteredIndices(), Indices({ 9 }));
    }

    void narrowingCandidates_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("contentDirty");
        QTest::addColumn<bool>("metadataDirty");
        QTest::addColumn<bool>("narrows");
        QTest::newRow("character added") << QStringLiteral("wor") << QStringLiteral("worl") << false << false << true;
        QTest::newRow("same query") << QStringLiteral("wor") << QStringLiteral("wor") << false << false << true;
        // The comparison is made on folded text: "WOR" folds to "wor", which begins "worl". A list
        // made for the one is good for the other.
        QTest::newRow("other case") << QStringLiteral("WOR") << QStringLiteral("worl") << false << false << true;
        QTest::newRow("character removed") << QStringLiteral("wor") << QStringLiteral("wo") << false << false << false;
        QTest::newRow("changed inside") << QStringLiteral("wor") << QStringLiteral("wxrl") << false << false << false;
        // Without a previous query there is no filtered list, so there is nothing to narrow and
        // the whole history must be tested.
        QTest::newRow("no previous query") << QString() << QStringLiteral("w") << false << false << false;
        // A changed note or source can make an entry match that the old list left out, and
        // narrowing would never look at it. Either dirty flag therefore rules out narrowing,
        // although the query itself grew.
        QTest::newRow("metadata dirty") << QStringLiteral("wor") << QStringLiteral("worl") << false << true << false;
        QTest::newRow("content dirty") << QStringLiteral("wor") << QStringLiteral("worl") << true << false << false;
        // A combining acute after "cafe" composes to "café", which texts holding "cafe" need not hold.
        QTest::newRow("combining mark composes")
            << QStringLiteral("cafe") << QStringLiteral("cafe\u0301") << false << false << false;
    }

    void narrowingCandidates()
    {
        QFETCH(QString, previous);
        QFETCH(QString, next);
        QFETCH(bool, contentDirty);
        QFETCH(bool, metadataDirty);
        QFETCH(bool, narrows);
        const History history = sampleHistory();
        Controller controller;
        // Produces the list that may be offered as candidates: 0, 2, 7 and 10 for "wor". The flags
        // are set after this filter, since filtering would clear them.
        controller.setAppliedQuery(QStringLiteral("wor"));
        controller.applyFilter(history.snapshot(), false, std::nullopt);
        controller.setContentDirty(contentDirty);
        controller.setMetadataDirty(metadataDirty);
        const auto candidates = controller.narrowingCandidates(previous, next);
        QCOMPARE(candidates.has_value(), narrows);
        if (narrows)
            QCOMPARE(*candidates, controller.filteredIndices());
    }

    void typingNarrowsAndMatchesTheFullFilter()
    {
        const History history = sampleHistory();
        Controller controller;
        // The first five queries grow, so each after the first can narrow. Going back to "worl"
        // and then to "o" forces the full filter, and "or" narrows again from the list for "o".
        for (const QString& query : { QStringLiteral("w"), QStringLiteral("wo"), QStringLiteral("wor"),
                                     QStringLiteral("worl"), QStringLiteral("world"), QStringLiteral("worl"),
                                     QStringLiteral("o"), QStringLiteral("or") }) {
            type(controller, history, query);
            QCOMPARE(controller.filteredIndices(), fullFilter(history, query));
        }
    }

    void narrowingKeepsThePreviousGroupOrder()
    {
        History history;
        history.addText(QStringLiteral("zero"));
        history.addText(QStringLiteral("one"));
        history.addText(QStringLiteral("draft"), false, {}, source(QStringLiteral("Drafts app")));  // 2
        history.addText(QStringLiteral("three"));
        history.addText(QStringLiteral("four"), false, {}, source(QStringLiteral("Drafts")));  // 4
        Controller controller;
        // Entry 2 matches "draft" in its content, entry 4 only in its source name. Source-only
        // matches come first, hence 4 before 2.
        type(controller, history, QStringLiteral("draft"));
        QCOMPARE(controller.filteredIndices(), Indices({ 4, 2 }));
        // Entry 2 now matches only in its source details: it joins that group after entry 4.
        type(controller, history, QStringLiteral("drafts"));
        QCOMPARE(controller.filteredIndices(), Indices({ 4, 2 }));
        // The full filter walks the history in index order and gives 2, 4. Both lists hold the
        // same entries, so a comparison with the full filter is valid for order only where no
        // entry changes its group.
        QCOMPARE(fullFilter(history, QStringLiteral("drafts")), Indices({ 2, 4 }));
    }

    void metadataChangeRefusesNarrowingAndRebuilds()
    {
        History history = sampleHistory();
        Controller controller;
        type(controller, history, QStringLiteral("bo"));
        QCOMPARE(controller.filteredIndices(), Indices({ 3 }));
        history.notes[0] = QStringLiteral("Bob's");
        // Set before the longer query is typed. "bob" extends "bo", so without the flag the old
        // list, entry 3 alone, would be narrowed and the new match at 0 would be missed.
        controller.setMetadataDirty(true);
        type(controller, history, QStringLiteral("bob"));
        QCOMPARE(controller.filteredIndices(), Indices({ 0, 3 }));
        // Filtering brought the index up to date, and that clears the flag. Narrowing is possible
        // again from here on.
        QVERIFY(!controller.isMetadataDirty());
    }

    void analysisResultsRebuildTheContent()
    {
        History history = sampleHistory();
        Controller controller;
        type(controller, history, QStringLiteral("total"));
        QCOMPARE(controller.filteredIndices(), Indices());
        history.items[6].image()->setRecognizedText(QStringLiteral("Total: 12 EUR"));
        // The image changes in place, which the controller cannot notice. The index holds the
        // texts as they were read for the first filter, so it has to be rebuilt for "Total" to be
        // found.
        controller.setContentDirty(true);
        controller.applyFilter(history.snapshot(), true, std::nullopt);
        QCOMPARE(controller.filteredIndices(), Indices({ 6 }));
    }

    void carryOver_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("indexCarried");
        QTest::addColumn<bool>("resultCarried");
        // The two flags stand for two steps: whether the texts of the index could be reused, and
        // whether the filtered list could be renumbered without matching again. The second is
        // tried only when the first succeeded.
        QTest::newRow("re-copied match moves") << QStringLiteral("bump match") << true << true;
        QTest::newRow("re-copied non-match moves") << QStringLiteral("bump other") << true << true;
        QTest::newRow("pinned flag changes") << QStringLiteral("pin") << true << true;
        // The index can take over the new note, but the old list has no place for an entry that
        // was not in it. The same holds the other way round when a match drops out, so both cases
        // need a new filter.
        QTest::newRow("note of a non-match now matches") << QStringLiteral("note matches") << true << false;
        QTest::newRow("note of a non-match still misses") << QStringLiteral("note misses") << true << true;
        QTest::newRow("match loses its note") << QStringLiteral("note lost") << true << false;
        // A capture, a deletion and an edited text change the set of contents, not just their
        // order or their metadata. The index then has to be built again.
        QTest::newRow("new capture") << QStringLiteral("capture") << false << false;
        QTest::newRow("deletion") << QStringLiteral("delete") << false << false;
        QTest::newRow("edited text") << QStringLiteral("edit") << false << false;
        QTest::newRow("index dirty") << QStringLiteral("dirty") << false << false;
    }

    void carryOver()
    {
        QFETCH(QString, change);
        QFETCH(bool, indexCarried);
        QFETCH(bool, resultCarried);
        History history;
        history.addText(QStringLiteral("apple pie"));                                    // 0
        history.addText(QStringLiteral("banana"));                                       // 1
        history.addText(QStringLiteral("cherry"), false, QStringLiteral("apple jam"));   // 2
        history.addText(QStringLiteral("date"), false, {}, source(QStringLiteral("Apple Notes")));  // 3
        history.addText(QStringLiteral("elder"));                                        // 4
        Controller controller;
        type(controller, history, QStringLiteral("apple"));
        // "Apple Notes" is a source-only match and comes first; 0 matches in its content and 2 in
        // its note, and these two share a group in index order.
        QCOMPARE(controller.filteredIndices(), Indices({ 3, 0, 2 }));

        // Taken before the change, since the carry-over matches old and new entries by record id
        // and compares their contents.
        const std::deque<ClipboardItem> previousItems = history.items;
        const std::deque<QUuid> previousIDs = history.ids;
        if (change == QLatin1String("bump match"))
            history.moveToNewest(0);
        else if (change == QLatin1String("bump other"))
            history.moveToNewest(1);
        else if (change == QLatin1String("pin"))
            history.pinned[0] = true;
        else if (change == QLatin1String("note matches"))
            history.notes[4] = QStringLiteral("Apple?");
        else if (change == QLatin1String("note misses"))
            history.notes[4] = QStringLiteral("pear");
        else if (change == QLatin1String("note lost"))
            history.notes[2] = QString();
        else if (change == QLatin1String("capture"))
            history.addText(QStringLiteral("apple cake"));
        else if (change == QLatin1String("delete"))
            history.removeAt(1);
        else if (change == QLatin1String("edit"))
            history.items[1] = ClipboardItem(QStringLiteral("apple banana"));
        else
            controller.setContentDirty(true);

        // Goes before remapFilteredIndices, which relies on an index that already describes the
        // new history. After a refusal the list is left alone and the content is marked dirty
        // below.
        QCOMPARE(controller.refreshIndexIncrementally(previousItems, previousIDs, history.snapshot()), indexCarried);
        // Kept to show that a refused remap leaves the old list whole instead of half renumbered.
        // For "note matches" it is still 3, 0, 2 afterwards, though entry 4 now matches too.
        const Indices before = controller.filteredIndices();
        if (indexCarried) {
            QCOMPARE(controller.remapFilteredIndices(previousItems, previousIDs, history.snapshot()), resultCarried);
            QCOMPARE(controller.filteredIndices(), resultCarried ? fullFilter(history, QStringLiteral("apple")) : before);
        } else {
            // A refused carry-over leaves an index for the old history. Without the flag the
            // filter below could pair old texts with new positions.
            controller.setContentDirty(true);
        }
        // The owner's fallback: the full filter, on an index that describes the new history.
        controller.applyFilter(history.snapshot(), true, std::nullopt);
        QCOMPARE(controller.filteredIndices(), fullFilter(history, QStringLiteral("apple")));
    }

    void carriedIndexReusesContentTexts()
    {
        History history = sampleHistory();
        Controller controller;
        type(controller, history, QStringLiteral("total"));
        const std::deque<ClipboardItem> previousItems = history.items;
        const std::deque<QUuid> previousIDs = history.ids;
        // Equal images: the recognised text is not read again on a carry-over.
        history.items[6].image()->setRecognizedText(QStringLiteral("Total: 12 EUR"));
        history.moveToNewest(6);
        QVERIFY(controller.refreshIndexIncrementally(previousItems, previousIDs, history.snapshot()));
        QVERIFY(controller.remapFilteredIndices(previousItems, previousIDs, history.snapshot()));
        // The list stays empty although the image now reads "Total: 12 EUR". Carrying over reuses
        // the stored texts, so new analysis results must be announced with setContentDirty, as
        // analysisResultsRebuildTheContent does.
        QCOMPARE(controller.filteredIndices(), Indices());
    }

    void repeatedIDHandsOneEntryToTwoPlaces()
    {
        History history;
        for (const char* text : { "alpha", "beta", "gamma", "delta" })
            history.addText(QString::fromLatin1(text));
        // Record ids are normally unique; this makes 0 and 3 share one, so a lookup by id can give
        // just one of the two entries.
        history.ids[3] = history.ids[0];
        Controller controller;
        type(controller, history, QStringLiteral("delta"));
        QCOMPARE(controller.filteredIndices(), Indices({ 3 }));
        // Both places of the repeated id find the later entry, "delta", under it.
        const std::deque<ClipboardItem> previousItems = history.items;
        const std::deque<QUuid> previousIDs = history.ids;
        // Place 0 now holds "delta" as well. The lookup yields the later entry, whose content
        // equals that of both places, so the index can be carried over. The earlier "alpha" would
        // have differed.
        history.items[0] = history.items[3];
        QVERIFY(controller.refreshIndexIncrementally(previousItems, previousIDs, history.snapshot()));
        // Renumbering needs one new place for each old one, which a repeated id cannot give. The
        // full filter then finds both places from the carried index.
        QVERIFY(!controller.remapFilteredIndices(previousItems, previousIDs, history.snapshot()));
        controller.applyFilter(history.snapshot(), true, std::nullopt);
        QVERIFY(!controller.isContentDirty());
        QCOMPARE(controller.filteredIndices(), Indices({ 0, 3 }));
    }

    void remapRefusals()
    {
        History history = sampleHistory();
        Controller controller;
        // The history does not change in this test, so a refusal can only come from the condition
        // being tried and not from differing entries.
        const std::deque<ClipboardItem> previousItems = history.items;
        const std::deque<QUuid> previousIDs = history.ids;
        // No query applied.
        controller.applyFilter(history.snapshot(), false, std::nullopt);
        QVERIFY(!controller.remapFilteredIndices(previousItems, previousIDs, history.snapshot()));
        type(controller, history, QStringLiteral("hello"));
        // A record id repeated in the new history.
        History repeated = history;
        repeated.ids[3] = repeated.ids[0];
        QVERIFY(!controller.remapFilteredIndices(previousItems, previousIDs, repeated.snapshot()));
        // Lengths that do not fit.
        QVERIFY(!controller.remapFilteredIndices(previousItems, {}, history.snapshot()));
        // None of the refusals may touch the list: it is still the one made for "hello".
        QCOMPARE(controller.filteredIndices(), Indices({ 0, 9 }));
    }

    void followsTheClipboardManager()
    {
        HistoryFixture fixture(true);
        ClipboardManager& manager = fixture.manager();
        Controller controller;
        History copies;
        // The owner's handling of a history change; true when the result was carried over.
        const auto historyChanged = [&] {
            // The old copies must be saved before the next line overwrites them, because both
            // carry-over steps compare the old history with the new one.
            const History previous = copies;
            copies = copiesOf(manager);
            const bool indexCarried = controller.refreshIndexIncrementally(previous.items, previous.ids, copies.snapshot());
            // Has to come before the filter at the end of this function, which would otherwise
            // work with an index for the old history.
            if (!indexCarried)
                controller.setContentDirty(true);
            if (indexCarried && controller.remapFilteredIndices(previous.items, previous.ids, copies.snapshot()))
                return true;
            controller.applyFilter(copies.snapshot(), true, std::nullopt);
            return false;
        };

        fixture.addTexts({ QStringLiteral("apple pie"), QStringLiteral("banana"), QStringLiteral("apple tart") });
        copies = copiesOf(manager);
        type(controller, copies, QStringLiteral("apple"));
        QCOMPARE(controller.filteredIndices(), Indices({ 0, 2 }));

        // Copying "apple pie" again moves its entry, under its record id, to the newest end.
        manager.addOrBump(ClipboardItem(QStringLiteral("apple pie")), std::nullopt, false, false);
        QVERIFY(historyChanged());
        // The order is now "banana", "apple tart", "apple pie". The old list 0, 2 becomes 2, 1 by
        // renumbering and is put back in index order.
        QCOMPARE(controller.filteredIndices(), Indices({ 1, 2 }));

        fixture.addTexts({ QStringLiteral("apple crumble") });
        // A capture adds an entry the index has no text for, so the carry-over is refused and the
        // list comes from a rebuilt index, with the new entry at 3.
        QVERIFY(!historyChanged());
        QCOMPARE(controller.filteredIndices(), Indices({ 1, 2, 3 }));
        QCOMPARE(controller.filteredIndices(), fullFilter(copies, QStringLiteral("apple")));
    }

    void imageAnalysisMakesTheContentDirty()
    {
        HistoryFixture fixture(true);
        ClipboardManager& manager = fixture.manager();
        // Set before the image is added, so that the analysis started by the capture finds this
        // text.
        fixture.textRecognizer().setLines({ QStringLiteral("Invoice 42") });
        fixture.addTexts({ QStringLiteral("invoice template") });
        History copies = copiesOf(manager);
        Controller controller;
        type(controller, copies, QStringLiteral("invoice 4"));
        // "invoice template" contains "invoice" but not "invoice 4", so the text entry cannot
        // stand in for the image later on.
        QCOMPARE(controller.filteredIndices(), Indices());

        // The owner's observation: analysis results mark the content dirty and filter again.
        QObject owner;
        QObject::connect(&VisionMetadataChanges::shared(), &VisionMetadataChanges::changed, &owner, [&] {
            controller.setContentDirty(true);
            controller.applyFilter(copies.snapshot(), true, std::nullopt);
        });
        manager.addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt,
                          false, false);
        const History previous = copies;
        // Refreshed before control returns to the event loop, as the handler filters whatever the
        // copies hold when the analysis arrives. With the old copies the image would not be in the
        // list.
        copies = copiesOf(manager);
        // A capture: the index cannot be carried over; the image has no text yet.
        QVERIFY(!controller.refreshIndexIncrementally(previous.items, previous.ids, copies.snapshot()));
        controller.setContentDirty(true);
        controller.applyFilter(copies.snapshot(), true, std::nullopt);
        QCOMPARE(controller.filteredIndices(), Indices());
        // Runs the event loop until the handler has filtered again. The copies are not fetched
        // anew, so the recognised text is read through the image they already hold.
        QTRY_COMPARE(controller.filteredIndices(), Indices({ 1 }));
    }

    // The labels reach the record: after a restart the history's search still finds the image by one.
    void labelFindsTheImageAfterARestart()
    {
        HistoryFixture fixture(true);
        // The first classification is stored as "tabby", the part before the comma. The second, at
        // 0.1, must not become a label, which the last query checks.
        fixture.imageClassifier().setClassifications({ { QStringLiteral("tabby, tabby cat"), 0.7f }, { QStringLiteral("radiator"), 0.1f } });
        fixture.addTexts({ QStringLiteral("cat food list") });
        fixture.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))),
            std::nullopt, false, false);
        fixture.addTexts({ QStringLiteral("dog walk") });
        // The wait matters: restarting before the label has arrived would test a record that does
        // not have it yet.
        QTRY_COMPARE(fixture.manager().history()[1].image()->detectedLabels(), QStringList { QStringLiteral("tabby") });

        fixture.restart();
        const History copies = copiesOf(fixture.manager());
        QCOMPARE(copies.items[1].image()->detectedLabels(), QStringList { QStringLiteral("tabby") });
        // Made after the restart, so its index can only come from the reloaded history and not
        // from texts read earlier.
        Controller controller;
        type(controller, copies, QStringLiteral("TABBY"));
        QCOMPARE(controller.filteredIndices(), Indices({ 1 }));
        type(controller, copies, QStringLiteral("radiator"));
        QCOMPARE(controller.filteredIndices(), Indices());
    }

    void refreshTokens()
    {
        Controller controller;
        // Without a query there is nothing to refresh and no token is given. The dereferences
        // below rely on the query being set first.
        QCOMPARE(controller.beginActiveRefresh(), std::optional<QUuid>());
        controller.setAppliedQuery(QStringLiteral("x"));
        const QUuid first = *controller.beginActiveRefresh();
        // A new refresh replaces the one before it, so a late result of the first can be
        // recognised and dropped.
        const QUuid second = *controller.beginActiveRefresh();
        QVERIFY(!controller.isActiveRefreshCurrent(first));
        QVERIFY(controller.isActiveRefreshCurrent(second));
        // Ending an outdated refresh must not end the current one; otherwise a slow first refresh
        // would cancel the second when it finishes.
        controller.endActiveRefresh(first);
        QVERIFY(controller.isActiveRefreshCurrent(second));
        controller.setAppliedQuery(QString());
        // Clearing the query makes the running refresh outdated as well, since its result would
        // belong to a list that is no longer shown.
        QVERIFY(!controller.isActiveRefreshCurrent(second));
        controller.setAppliedQuery(QStringLiteral("x"));
        controller.endActiveRefresh(second);
        QVERIFY(!controller.isActiveRefreshCurrent(second));
        const QUuid third = *controller.beginActiveRefresh();
        controller.dropPendingActiveRefresh();
        QVERIFY(!controller.isActiveRefreshCurrent(third));
    }

    void pagingSlices()
    {
        History history;
        // The odd numbers from 1 to 449 match, 225 in all, and position p in the list holds index
        // 2p + 1.
        for (int i = 0; i < 450; ++i)
            history.addText(i % 2 ? QStringLiteral("odd %1").arg(i) : QStringLiteral("even %1").arg(i));
        Controller controller;
        type(controller, history, QStringLiteral("odd"));
        const int visible = int(controller.filteredIndices().size());
        QCOMPARE(visible, 225);
        // The newest page: the last 200 positions.
        const Indices page = controller.visibleHistoryIndices(visible - 200, visible);
        QCOMPARE(page.size(), std::size_t(200));
        QCOMPARE(page.front(), 51);
        QCOMPARE(page.back(), 449);
        QCOMPARE(controller.visibleHistoryIndices(0, visible), controller.filteredIndices());
        // An end beyond the list is cut to its length: asking for 0 to 230 gives the 225 entries
        // there are.
        QCOMPARE(controller.visibleHistoryIndices(0, visible + 5).size(), std::size_t(visible));
    }
};

// Starts the tests with a core application and no GUI, which still supplies the event loop that
// QTRY_COMPARE needs. The moc include follows because a Q_OBJECT class declared in a source file
// needs its generated code in the same unit.
QTEST_GUILESS_MAIN(tst_ClipboardHistorySearchController)
#include "tst_ClipboardHistorySearchController.moc"
