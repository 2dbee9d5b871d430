/*
 * Checks two things at once in the texts Plurals::counted makes: which word forms the count
 * selects and how the number is grouped. A row gives a source with %Ln in it, a count, a locale
 * and the finished text. The locale is no argument of the call, so the test sets it as the default
 * first. That default belongs to the whole process, which is why it goes back to C afterwards.
 */
#include "Model/Plurals.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>

class tst_Plurals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this after each data row as well, so no row inherits the locale of the one
    // before.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void formsAndGrouping_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        const QString chars = QStringLiteral("%Ln char(s)");
        QTest::newRow("one") << chars << qint64(1) << "en_US" << "1 char";
        // Zero takes the plural in English.
        QTest::newRow("none") << chars << qint64(0) << "en_US" << "0 chars";
        QTest::newRow("two") << chars << qint64(2) << "en_US" << "2 chars";
        QTest::newRow("grouped, US") << chars << qint64(5000000) << "en_US" << "5,000,000 chars";
        QTest::newRow("grouped, Germany") << chars << qint64(5000000) << "de_DE" << "5.000.000 chars";
        QTest::newRow("grouped, Switzerland") << chars << qint64(1234) << "de_CH" << "1\u2019234 chars";
        QTest::newRow("C locale groups nothing") << chars << qint64(1234) << "C" << "1234 chars";
        // The count changes more than the words marked (s): have becomes has, them becomes it and
        // their becomes its, so cutting or keeping the marker alone would not give this text.
        QTest::newRow("noted items, one")
            << "%Ln selected item(s) have notes. Deleting them will also delete their notes." << qint64(1) << "en_US"
            << "1 selected item has a note. Deleting it will also delete its note.";
        QTest::newRow("noted items, more")
            << "%Ln selected item(s) have notes. Deleting them will also delete their notes." << qint64(3) << "en_US"
            << "3 selected items have notes. Deleting them will also delete their notes.";
        // %L1 has to come through untouched, since it is filled by a later arg() call.
        const QString trim = QStringLiteral("Lowering the maximum clipboard history to %L1 will delete %Ln oldest item(s) "
                                            "from your history. This action cannot be undone.");
        QTest::newRow("trim, one") << trim << qint64(1) << "en_US"
                                   << "Lowering the maximum clipboard history to %L1 will delete 1 oldest item from your "
                                      "history. This action cannot be undone.";
        QTest::newRow("trim, more") << trim << qint64(1500) << "en_US"
                                    << "Lowering the maximum clipboard history to %L1 will delete 1,500 oldest items from "
                                       "your history. This action cannot be undone.";
        QTest::newRow("truncation") << "Truncated to first %Ln char(s) for display" << qint64(100000) << "en_US"
                                    << "Truncated to first 100,000 chars for display";
        QTest::newRow("display limit") << "Showing first %L1 of %Ln char(s)" << qint64(100001) << "en_US"
                                       << "Showing first %L1 of 100,001 chars";
        // The marker sits inside the sentence's own parentheses: one pair has to go and the other
        // has to stay.
        const QString tooLong = QStringLiteral("This text is too long to send as a prompt (%Ln character(s)). Please shorten "
                                               "it to %L1 characters or less. You can still copy or paste the full text.");
        QTest::newRow("too long") << tooLong << qint64(5000000) << "en_US"
                                  << "This text is too long to send as a prompt (5,000,000 characters). Please shorten it "
                                     "to %L1 characters or less. You can still copy or paste the full text.";
    }

    void formsAndGrouping()
    {
        QFETCH(QString, source);
        QFETCH(qint64, count);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(Plurals::counted(source.toUtf8().constData(), count), expected);
    }

    // A number given with %L in the same text follows the same locale.
    void secondNumberIsGroupedToo()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        // counted() puts 250,000 in place of %Ln first. What is left is an ordinary QString
        // pattern, in which arg(100000) fills %L1 as 100,000 by the default locale.
        QCOMPARE(Plurals::counted("Showing first %L1 of %Ln char(s)", 250000).arg(100000),
                 QStringLiteral("Showing first 100,000 of 250,000 chars"));
    }
};

QTEST_GUILESS_MAIN(tst_Plurals)
#include "tst_Plurals.moc"
