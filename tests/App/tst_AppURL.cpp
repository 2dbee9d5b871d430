/*
 * Checks which action AppURL::action picks for a link: action_data lists links with the expected
 * result, and Qt Test runs action once per row.
 */
#include "App/AppURL.h"

#include <QTest>

class tst_AppURL : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void action_data();
    void action();
};

void tst_AppURL::action_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("expected");
    // The enum travels as int, so it needs no metatype registration; QFETCH must name the same
    // type as the column.
    const int none = int(AppURL::Action::none);
    const int show = int(AppURL::Action::show);
    const int preferences = int(AppURL::Action::preferences);
    QTest::newRow("show") << "quorvel://show" << show;
    QTest::newRow("show with slash") << "quorvel://show/" << show;
    // Only the host decides: path /x, query y=1 and fragment z leave the result at show.
    QTest::newRow("show with path and query") << "quorvel://show/x?y=1#z" << show;
    QTest::newRow("preferences") << "quorvel://preferences" << preferences;
    // Case counts in scheme and host, though QUrl lower-cases both when it parses.
    QTest::newRow("upper-case scheme") << "Quorvel://show" << none;
    QTest::newRow("upper-case host") << "quorvel://SHOW" << none;
    QTest::newRow("mixed-case host") << "quorvel://Preferences" << none;
    QTest::newRow("no host") << "quorvel://" << none;
    QTest::newRow("no authority") << "quorvel:show" << none;
    // Three slashes leave the host empty and make show the path, hence none.
    QTest::newRow("path only") << "quorvel:///show" << none;
    QTest::newRow("other scheme, host show") << "https://show" << none;
    QTest::newRow("scheme prefix") << "quorvelx://show" << none;
    QTest::newRow("other host") << "quorvel://open" << none;
    QTest::newRow("host prefix") << "quorvel://shows" << none;
    QTest::newRow("no scheme") << "show" << none;
    QTest::newRow("empty") << "" << none;
}

void tst_AppURL::action()
{
    QFETCH(QString, url);
    QFETCH(int, expected);
    QCOMPARE(int(AppURL::action(url)), expected);
}

QTEST_APPLESS_MAIN(tst_AppURL)
#include "tst_AppURL.moc"
