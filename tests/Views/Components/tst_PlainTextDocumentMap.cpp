/*
 * Checks the mapping between a text with mixed line breaks and the raw form QTextDocument holds,
 * where a CRLF pair becomes a single separator. It covers the raw text, offsets in both
 * directions, and edits that must bring back the original breaks.
 */
#include "Views/Components/PlainTextDocumentMap.h"

#include <QTest>
#include <QTextDocument>

class PlainTextDocumentMapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawTextIsWhatQtMakesOfTheText_data()
    {
        QTest::addColumn<QString>("text");

        QTest::newRow("every kind of break") << "a\r\nb\rc\nd\u2029e\u2028f\u00a0g\n";
        QTest::newRow("CR before CRLF") << "a\r\r\nb";
        QTest::newRow("frame marks") << "a\ufdd0b\ufdd1c";
        QTest::newRow("no breaks") << "plain 👍🏽 text";
    }

    void rawTextIsWhatQtMakesOfTheText()
    {
        QFETCH(QString, text);
        // A real document supplies the expected value, so the map is held to Qt's own conversion.
        QTextDocument document;
        document.setPlainText(text);
        const PlainTextDocumentMap map(text);
        QCOMPARE(map.rawText(), document.toRawText());
        QCOMPARE(map.text(), text);
    }

    void positionsDriftByOnePerCrlf_data()
    {
        QTest::addColumn<qsizetype>("offset");
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<qsizetype>("offsetBack");

        // "ab\r\ncd\r\ne": the separators sit at positions 2 and 5.
        QTest::newRow("before the first pair") << qsizetype(2) << qsizetype(2) << qsizetype(2);
        // Offset 3 lies between CR and LF, which has no position of its own. It maps to 3, just
        // after the separator, and comes back as 4, past the whole pair.
        QTest::newRow("inside the first pair") << qsizetype(3) << qsizetype(3) << qsizetype(4);
        QTest::newRow("after the first pair") << qsizetype(4) << qsizetype(3) << qsizetype(4);
        // Two pairs lie before offset 8, so its position is 8 - 2 = 6.
        QTest::newRow("after the second pair") << qsizetype(8) << qsizetype(6) << qsizetype(8);
        QTest::newRow("end") << qsizetype(9) << qsizetype(7) << qsizetype(9);
    }

    void positionsDriftByOnePerCrlf()
    {
        QFETCH(qsizetype, offset);
        QFETCH(qsizetype, position);
        QFETCH(qsizetype, offsetBack);
        const PlainTextDocumentMap map(QStringLiteral("ab\r\ncd\r\ne"));
        QCOMPARE(map.documentPosition(offset), position);
        QCOMPARE(map.textOffset(position), offsetBack);
    }

    void editsKeepTheBreaksOutsideThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("editedRaw");
        QTest::addColumn<QString>("result");

        const QString sep(QChar::ParagraphSeparator);
        QTest::newRow("typed between two breaks") << "x\r\n\n" << "x" + sep + "y" + sep << "x\r\ny\n";
        QTest::newRow("a new break is a line feed") << "a\r\nb" << "a" + sep + "b" + sep << "a\r\nb\n";
        QTest::newRow("a removed break") << "a\r\nb\rc" << "ab" + sep + "c" << "ab\rc";
        // The first and last pairs lie outside the replaced stretch "2\r\n3" and stay CRLF.
        QTest::newRow("a stretch replaced") << "1\r\n2\r\n3\r\n4" << "1" + sep + "X" + sep + "4" << "1\r\nX\r\n4";
    }

    void editsKeepTheBreaksOutsideThem()
    {
        QFETCH(QString, text);
        QFETCH(QString, editedRaw);
        QFETCH(QString, result);
        PlainTextDocumentMap map(text);
        // The map gets the whole raw text after the edit, not the change, and has to work out
        // which breaks survived.
        map.documentEdited(editedRaw);
        QCOMPARE(map.text(), result);
        QCOMPARE(map.rawText(), editedRaw);
    }
};

QTEST_MAIN(PlainTextDocumentMapTest)
#include "tst_PlainTextDocumentMap.moc"
