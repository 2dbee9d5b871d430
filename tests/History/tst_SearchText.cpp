#include "History/SearchText.h"

#include <QTest>

class tst_SearchText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesQtsCaseMappingAndNormalisation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("Hello, World! [A-Z] @`{~\t\n");
        QTest::newRow("latin-1") << QStringLiteral("Müller ÄÖÜ straße Ç");
        QTest::newRow("combining mark after ascii") << QStringLiteral("CAFE\u0301 noe\u0308l");
        QTest::newRow("combining mark first") << QStringLiteral("\u0301A");
        QTest::newRow("marks reordered") << QStringLiteral("a\u0323\u0307 A\u0307\u0323");
        QTest::newRow("decomposed hangul") << QStringLiteral("\u1100\u1161\u11A8 x");
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul");
        QTest::newRow("kelvin sign") << QStringLiteral("300 \u212A");
        QTest::newRow("greek") << QStringLiteral("ΟΔΥΣΣΕΥΣ");
        QTest::newRow("cjk and emoji") << QStringLiteral("東京 Tokyo 🙂👍🏽 ok");
        QTest::newRow("ends in a non-ascii run") << QStringLiteral("abc DÉJÀ");
        QString latin;
        for (char16_t c = 0x80; c < 0x300; ++c)
            latin += QChar(c);
        QTest::newRow("every character up to U+02FF") << latin;
        QTest::newRow("... then a combining mark") << latin + QChar(0x0301);
        QString spaced;
        for (QChar c : std::as_const(latin))
            spaced += QLatin1Char('x') + c;
        QTest::newRow("... each after ascii") << spaced;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("A");
    }

    void matchesQtsCaseMappingAndNormalisation()
    {
        QFETCH(QString, text);
        QCOMPARE(SearchText::folded(text), text.toLower().normalized(QString::NormalizationForm_C).toUtf8());
    }
};

QTEST_GUILESS_MAIN(tst_SearchText)
#include "tst_SearchText.moc"
