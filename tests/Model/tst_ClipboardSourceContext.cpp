#include "Model/ClipboardSourceContext.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryWorkspace.h"
#include "Platform/Platform.h"

#include <QJsonArray>
#include <QTemporaryFile>
#include <QTest>

using OptionalString = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalString)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

// Four emoji joined by three U+200D joiners, which makes 4 * 2 + 3 = 11 UTF-16 units. The limits
// tested below count the whole sequence as one character.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");

// A flat colour lets a single pixel tell which icon was returned, even after scaling.
QIcon squareIcon(int side, QColor color)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The names are distinct, so dropping repeats never shortens the list, and the list of 16 is
// exactly the start of the list of 20.
QStringList numberedTypes(int count)
{
    QStringList types;
    for (int i = 0; i < count; ++i)
        types << QStringLiteral("type.%1").arg(i);
    return types;
}

// Gives each row of the detail text a value and also sets the bundle path, which has no row of its
// own.
ClipboardSourceContext fullContext()
{
    ClipboardSourceContext context;
    context.appName = QStringLiteral("Text Editor");
    context.bundleIdentifier = QStringLiteral("org.example.Editor");
    context.bundlePath = QStringLiteral("/usr/bin/editor");
    context.windowTitle = QStringLiteral("notes.txt");
    context.sourceURLString = QStringLiteral("file:///home/me/notes.txt");
    context.document = QStringLiteral("/home/me/notes.txt");
    context.elementRole = QStringLiteral("text");
    context.elementTitle = QStringLiteral("Body");
    context.elementDescription = QStringLiteral("Editor area");
    context.pasteboardTypes = QStringList { QStringLiteral("text/plain"), QStringLiteral("text/html") };
    return context;
}

} // namespace

class tst_ClipboardSourceContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this even after a failed check, so a replaced workspace or bundle cannot reach
    // the next test. The last test depends on that, since it expects the values of the running
    // program.
    void cleanup()
    {
        Platform::setBundleInfo(nullptr);
        Platform::setWorkspace(nullptr);
    }

    // White space is trimmed at both ends, a string with nothing left becomes absent, and a longer
    // one is cut at the limit without any suffix. The limit counts characters as a reader sees
    // them and not UTF-16 units.
    void normalized_data()
    {
        QTest::addColumn<OptionalString>("input");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<OptionalString>("expected");
        const QString title200 = QString(200, QLatin1Char('t'));
        QTest::newRow("absent") << OptionalString() << 160 << OptionalString();
        QTest::newRow("blanks and line feed") << OptionalString(QStringLiteral("  Editor \n")) << 160
                                              << OptionalString(QStringLiteral("Editor"));
        QTest::newRow("only blanks") << OptionalString(QStringLiteral("   ")) << 160 << OptionalString();
        QTest::newRow("empty") << OptionalString(QString()) << 160 << OptionalString();
        QTest::newRow("cut without suffix") << OptionalString(title200) << 160 << OptionalString(title200.left(160));
        QTest::newRow("exactly the cap") << OptionalString(title200) << 200 << OptionalString(title200);
        // Trimming covers Unicode white space beyond the ASCII blanks, such as the no-break space,
        // the ideographic space and the line separator.
        QTest::newRow("unicode spaces trimmed")
            << OptionalString(QStringLiteral("\u00A0\u2003\u3000\u0085name\u2028\t")) << 160
            << OptionalString(QStringLiteral("name"));
        // U+200B has no width but is not white space in Unicode, so it stays part of the name.
        QTest::newRow("zero-width space is not white space")
            << OptionalString(QStringLiteral("\u200Bname")) << 160 << OptionalString(QStringLiteral("\u200Bname"));
        // The limit of 3 is used up by a, b and the whole sequence, so just the c is cut. The
        // result has 2 + 11 = 13 code units.
        QTest::newRow("emoji sequence is one character")
            << OptionalString(QStringLiteral("ab") + family + QStringLiteral("c")) << 3
            << OptionalString(QStringLiteral("ab") + family);
        // Two letters with their accents take four code units. A cut after two units would have
        // kept a single letter.
        QTest::newRow("combining marks stay with their letter")
            << OptionalString(QStringLiteral("e\u0301e\u0301e\u0301")) << 2
            << OptionalString(QStringLiteral("e\u0301e\u0301"));
        // Four regional indicators form two flags. A limit of 1 keeps the first pair, since half a
        // pair would no longer show a flag.
        QTest::newRow("flags are one character each")
            << OptionalString(QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7")) << 1
            << OptionalString(QStringLiteral("\U0001F1E9\U0001F1EA"));
    }

    void normalized()
    {
        QFETCH(OptionalString, input);
        QFETCH(int, maxLength);
        QFETCH(OptionalString, expected);
        QCOMPARE(ClipboardSourceContext::normalized(input, maxLength), expected);
    }

    // Entries are trimmed and cut first, then empty and repeated ones are dropped, and the limit
    // on the count applies to what remains. The first of several equal entries keeps its place.
    void normalizedList_data()
    {
        QTest::addColumn<std::optional<QStringList>>("input");
        QTest::addColumn<QStringList>("expected");
        const QString plain = QStringLiteral("public.utf8-plain-text");
        const QString html = QStringLiteral("public.html");
        const QString long1 = QString(160, QLatin1Char('x')) + QStringLiteral("-one");
        const QString long2 = QString(160, QLatin1Char('x')) + QStringLiteral("-two");
        QTest::newRow("absent") << std::optional<QStringList>() << QStringList();
        QTest::newRow("trimmed, empty and repeated dropped")
            << std::optional(QStringList { QStringLiteral("  ") + plain + QStringLiteral(" "), QString(), html, plain })
            << QStringList { plain, html };
        QTest::newRow("first 16 of 20") << std::optional(numberedTypes(20)) << numberedTypes(16);
        QTest::newRow("letter case differs")
            << std::optional(QStringList { QStringLiteral("Text"), QStringLiteral("text") })
            << QStringList { QStringLiteral("Text"), QStringLiteral("text") };
        // Both spellings of the accented letter count as the same entry, and the one that came
        // first is kept as written.
        QTest::newRow("canonically equal entries")
            << std::optional(QStringList { QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301") })
            << QStringList { QStringLiteral("caf\u00E9") };
        // The entries differ only after their 160th character, so they become repeats through the
        // cut. Looking for repeats before cutting would let both through.
        QTest::newRow("equal after the cut") << std::optional(QStringList { long1, long2 })
                                             << QStringList { QString(160, QLatin1Char('x')) };
        // Two unusable entries stand before 17 good ones, and 16 good ones are still expected. If
        // the limit were applied to the raw list, only 14 would be left.
        QTest::newRow("dropped entries do not count")
            << std::optional(QStringList { QString(), QStringLiteral(" ") } + numberedTypes(17)) << numberedTypes(16);
    }

    void normalizedList()
    {
        QFETCH(std::optional<QStringList>, input);
        QFETCH(QStringList, expected);
        // The two numbers are the most entries to keep and the most characters for each entry.
        QCOMPARE(ClipboardSourceContext::normalizedList(input, 16, 160), expected);
    }

    // The caps differ by field: the name is cut from 170 to 160 characters, the URL from 2100 to
    // 2000 and the type list from 18 to 16 entries. A role made of blanks becomes absent.
    void normalizedContextCapsEveryField()
    {
        ClipboardSourceContext context;
        context.appName = QString(170, QLatin1Char('a'));
        context.sourceURLString = QString(2100, QLatin1Char('u'));
        context.elementRole = QStringLiteral("  ");
        context.pasteboardTypes = numberedTypes(18);
        const auto normalized = context.normalizedContext();
        QCOMPARE(normalized.appName->size(), 160);
        QCOMPARE(normalized.sourceURLString->size(), 2000);
        QVERIFY(!normalized.elementRole);
        QCOMPARE(normalized.pasteboardTypes, numberedTypes(16));
    }

    // The application name is preferred, the identifier stands in when there is no name, and
    // without either the wording changes to one that names no source.
    void headerAndHelp_data()
    {
        QTest::addColumn<OptionalString>("appName");
        QTest::addColumn<OptionalString>("bundleIdentifier");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("help");
        QTest::newRow("name and identifier") << OptionalString(QStringLiteral("Editor"))
                                             << OptionalString(QStringLiteral("org.example.Editor"))
                                             << QStringLiteral("Copied from Editor")
                                             << QStringLiteral("Show source context from Editor");
        QTest::newRow("only identifier") << OptionalString() << OptionalString(QStringLiteral("org.example.Editor"))
                                         << QStringLiteral("Copied from org.example.Editor")
                                         << QStringLiteral("Show source context from org.example.Editor");
        QTest::newRow("neither") << OptionalString() << OptionalString() << QStringLiteral("Clipboard Source")
                                 << QStringLiteral("Show source context");
    }

    void headerAndHelp()
    {
        QFETCH(OptionalString, appName);
        QFETCH(OptionalString, bundleIdentifier);
        ClipboardSourceContext context;
        context.appName = appName;
        context.bundleIdentifier = bundleIdentifier;
        // QTEST fetches the named column itself, which is why the two expected texts have no
        // QFETCH above.
        QTEST(context.headerText(), "header");
        QTEST(context.helpText(), "help");
    }

    // The rows come in a fixed order with a line break between them and none at the end. Role,
    // title and description of the focused element share one row.
    void detailTextWithEveryRow()
    {
        QCOMPARE(fullContext().detailText(),
            QStringLiteral("App: Text Editor\n"
                           "Desktop entry: org.example.Editor\n"
                           "Window: notes.txt\n"
                           "URL: file:///home/me/notes.txt\n"
                           "Document: /home/me/notes.txt\n"
                           "Focused Element: text - Body - Editor area\n"
                           "Clipboard Formats: text/plain, text/html"));
    }

    // The bundle path alone makes no row. The text then falls back to a full sentence, so the user
    // does not face an empty panel.
    void detailTextWithoutRows()
    {
        ClipboardSourceContext context;
        context.bundlePath = QStringLiteral("/usr/bin/editor");
        QVERIFY(context.detailRows().empty());
        QCOMPARE(context.detailText(), QStringLiteral("No source details are available for this item."));
    }

    // Empty and absent parts are skipped together with their separator, so an empty title between
    // the role and the description leaves no double dash. When no part is left, the row itself
    // disappears.
    void focusedElementSkipsEmptyParts()
    {
        ClipboardSourceContext context;
        context.elementRole = QStringLiteral("button");
        context.elementTitle = QString();
        context.elementDescription = QStringLiteral("Send");
        const std::vector<ClipboardSourceContext::DetailRow> expected {
            { QStringLiteral("Focused Element"), QStringLiteral("button - Send") }
        };
        QCOMPARE(context.detailRows(), expected);
        context.elementRole = QString();
        context.elementDescription = std::nullopt;
        QVERIFY(context.detailRows().empty());
    }

    // Display has its own limit of 700 characters, and the three dots come on top of it: 701
    // letters turn into 700 plus dots, 703 in all. At exactly 700 nothing is cut or added.
    void displayLimit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        const QString t700 = QString(700, QLatin1Char('w'));
        QTest::newRow("700 characters") << t700 << t700;
        QTest::newRow("701 characters") << t700 + QStringLiteral("w") << t700 + QStringLiteral("...");
        // These 700 sequences take 7700 UTF-16 units and must still be shown whole, since each
        // counts as one character.
        QTest::newRow("700 emoji sequences") << family.repeated(700) << family.repeated(700);
        QTest::newRow("701 emoji sequences") << family.repeated(701) << family.repeated(700) + QStringLiteral("...");
    }

    void displayLimit()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        ClipboardSourceContext context;
        context.windowTitle = title;
        // The window title is the one field that is set, so its row is the first.
        QCOMPARE(context.detailRows().at(0).value, shown);
    }

    // Absent optional fields leave no key behind, while the type list is written even when it is
    // empty. Decoding depends on this, because it refuses an object without that list.
    void codedFormRoundTrip()
    {
        const auto context = fullContext();
        QCOMPARE(ClipboardSourceContext::fromJson(context.toJson()), context);
        const QJsonObject empty = ClipboardSourceContext().toJson();
        QCOMPARE(empty.keys(), QStringList { QStringLiteral("pasteboardTypes") });
        QCOMPARE(empty.value(QStringLiteral("pasteboardTypes")).toArray().size(), 0);
    }

    // A missing key for an optional field is no error and decodes to an absent value.
    void codedFormWithoutOptionalKeys()
    {
        const QJsonObject object { { QStringLiteral("pasteboardTypes"), QJsonArray { QStringLiteral("text/plain") } } };
        ClipboardSourceContext expected;
        expected.pasteboardTypes = QStringList { QStringLiteral("text/plain") };
        QCOMPARE(ClipboardSourceContext::fromJson(object), expected);
    }

    // The type list is required and has to be an array of strings. An optional field may be
    // missing, but a value of the wrong type is refused and not treated as absent.
    void codedFormErrors_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("no pasteboardTypes") << QJsonObject { { QStringLiteral("appName"), QStringLiteral("Editor") } };
        QTest::newRow("pasteboardTypes not a list")
            << QJsonObject { { QStringLiteral("pasteboardTypes"), QStringLiteral("text/plain") } };
        QTest::newRow("a type that is not a string")
            << QJsonObject { { QStringLiteral("pasteboardTypes"), QJsonArray { 3 } } };
        QTest::newRow("a field that is not a string")
            << QJsonObject { { QStringLiteral("appName"), 3 }, { QStringLiteral("pasteboardTypes"), QJsonArray() } };
    }

    void codedFormErrors()
    {
        QFETCH(QJsonObject, object);
        QVERIFY_THROWS_EXCEPTION(ClipboardSourceContext::DecodingError, ClipboardSourceContext::fromJson(object));
    }

    // Strings compare by canonical equivalence, so both spellings of the accented title are equal.
    // Their hashes must then agree as well, which a hash over the raw code units would not give.
    void equalityAndHash()
    {
        auto a = fullContext();
        auto b = fullContext();
        a.windowTitle = QStringLiteral("caf\u00E9");
        b.windowTitle = QStringLiteral("cafe\u0301");
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));

        // The order of the types is part of the value, so the same entries reversed make a
        // different context.
        auto reordered = fullContext();
        std::reverse(reordered.pasteboardTypes.begin(), reordered.pasteboardTypes.end());
        QVERIFY(!(reordered == fullContext()));

        // An empty title and an absent one are different values here, although normalizing would
        // turn the first into the second.
        auto emptyTitle = fullContext();
        emptyTitle.windowTitle = QString();
        auto noTitle = fullContext();
        noTitle.windowTitle = std::nullopt;
        QVERIFY(!(emptyTitle == noTitle));
        QVERIFY(qHash(emptyTitle) != qHash(noTitle));
    }

    // The icon of the path is used when the file exists and has one. Otherwise the application
    // installed under the identifier supplies it, and failing that there is no icon. An invalid
    // colour in the last column stands for no icon.
    void appIcon_data()
    {
        QTest::addColumn<bool>("pathExists");
        QTest::addColumn<bool>("pathHasIcon");
        QTest::addColumn<bool>("identifierInstalled");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("icon of the path") << true << true << true << QColor(Qt::red);
        QTest::newRow("path gone, application installed") << false << true << true << QColor(Qt::green);
        QTest::newRow("path without icon, application installed") << true << false << true << QColor(Qt::green);
        QTest::newRow("path without icon, nothing installed") << true << false << false << QColor();
        QTest::newRow("path gone, nothing installed") << false << true << false << QColor();
    }

    void appIcon()
    {
        QFETCH(bool, pathExists);
        QFETCH(bool, pathHasIcon);
        QFETCH(bool, identifierInstalled);
        QFETCH(QColor, expected);
        QTemporaryFile executable;
        QVERIFY(executable.open());
        // The temporary file exists on disk while it is open, and the longer name refers to a file
        // that does not. An icon is registered even for the missing path, so the missing file
        // alone must rule it out.
        const QString path = pathExists ? executable.fileName() : executable.fileName() + QStringLiteral("-gone");
        auto workspace = std::make_unique<InMemoryWorkspace>();
        if (pathHasIcon)
            workspace->icons.insert(path, squareIcon(64, Qt::red));
        if (identifierInstalled) {
            workspace->applications.insert(QStringLiteral("org.example.Editor"), QStringLiteral("/apps/editor.desktop"));
            // The two icons are 64 and 16 pixels wide while 32 is requested, so the result has to
            // be scaled down in one case and up in the other.
            workspace->icons.insert(QStringLiteral("/apps/editor.desktop"), squareIcon(16, Qt::green));
        }
        Platform::setWorkspace(std::move(workspace));
        ClipboardSourceContext context;
        context.bundlePath = path;
        context.bundleIdentifier = QStringLiteral("org.example.Editor");
        const auto icon = context.appIcon(32);
        QCOMPARE(icon.has_value(), expected.isValid());
        if (icon) {
            // The size is compared independently of the device pixel ratio, since on a dense
            // screen the image itself may have more pixels. The pixel read next lies inside the
            // flat colour either way.
            QCOMPARE(icon->deviceIndependentSize(), QSizeF(32, 32));
            QCOMPARE(icon->toImage().pixelColor(16, 16), expected);
        }
    }

    // The display name goes first, then the bundle name, then a fixed name. A value that is not a
    // string is passed over, so the true in the second row does not become a name, and the bundle
    // name is trimmed.
    void manuallyCreated_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("appName");
        QTest::newRow("display name") << QVariantMap { { QStringLiteral("CFBundleDisplayName"), QStringLiteral("Q Display") },
                                                       { QStringLiteral("CFBundleName"), QStringLiteral("Q Name") } }
                                      << QStringLiteral("Q Display");
        QTest::newRow("display name not a string")
            << QVariantMap { { QStringLiteral("CFBundleDisplayName"), true },
                             { QStringLiteral("CFBundleName"), QStringLiteral(" Q Name ") } }
            << QStringLiteral("Q Name");
        QTest::newRow("no names") << QVariantMap() << QStringLiteral("Quorvel");
    }

    void manuallyCreated()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QString, appName);
        auto bundle = std::make_unique<InMemoryBundleInfo>();
        bundle->values = values;
        bundle->path = QStringLiteral("/opt/quorvel/bin/quorvel");
        // Ownership moves to Platform here, so the bundle has to be filled in before this line.
        Platform::setBundleInfo(std::move(bundle));
        // The test bundle is given no identifier, and the expected context leaves that field
        // absent as well.
        ClipboardSourceContext expected;
        expected.appName = appName;
        expected.bundlePath = QStringLiteral("/opt/quorvel/bin/quorvel");
        expected.elementDescription = QStringLiteral("Manually created clipboard item");
        QCOMPARE(ClipboardSourceContext::manuallyCreated(), expected);
    }

    // No bundle is installed here, so the values describe the running test program itself, and the
    // path is that of its own executable.
    void manuallyCreatedFromTheBuild()
    {
        const auto context = ClipboardSourceContext::manuallyCreated();
        QCOMPARE(context.appName, OptionalString(QStringLiteral("Quorvel")));
        QCOMPARE(context.bundleIdentifier, OptionalString(QStringLiteral("quorvel")));
        QCOMPARE(context.bundlePath, OptionalString(QCoreApplication::applicationFilePath()));
    }
};

// QPixmap needs a GUI application object, which QTEST_MAIN creates before the first icon is drawn.
QTEST_MAIN(tst_ClipboardSourceContext)
#include "tst_ClipboardSourceContext.moc"
