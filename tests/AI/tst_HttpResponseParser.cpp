#include "AI/HttpResponseParser.h"

#include <QTest>

using State = HttpResponseParser::State;
using Failure = HttpResponseParser::Failure;

class tst_HttpResponseParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The same answer is read alike whether it comes whole or a byte at a time (a line break
    // split between two reads included), and whether or not the server closes after it.
    void readsAnAnswerInAnyPieces_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("by length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << Failure::None << 200
                                   << QByteArray("hello");
        QTest::newRow("same length twice") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\ncontent-length: 2\r\n\r\nhi")
                                           << false << Failure::None << 200 << QByteArray("hi");
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2 ; x=y\r\nlo\r\n0\r\nA: b\r\n\r\n")
                                 << false << Failure::None << 200 << QByteArray("hello");
        QTest::newRow("chunked, sizes in capitals")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00A\r\n0123456789\r\n0\r\n\r\n") << false << Failure::None
            << 200 << QByteArray("0123456789");
        QTest::newRow("another coding: until the close")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, identity\r\nContent-Length: 1\r\n\r\nab") << true
            << Failure::None << 200 << QByteArray("ab");
        QTest::newRow("until the close") << QByteArray("HTTP/1.0 500 Oops\r\n\r\nhello") << true << Failure::None << 500
                                         << QByteArray("hello");
        QTest::newRow("until a close that never came") << QByteArray("HTTP/1.1 200 OK\r\n\r\nhello") << false << Failure::None << 0
                                                       << QByteArray();
        QTest::newRow("304 without body") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n") << false << Failure::None
                                          << 304 << QByteArray();
        QTest::newRow("cut short by length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel") << true << Failure::CutShort
                                             << 0 << QByteArray();
        QTest::newRow("cut short in the header") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true << Failure::CutShort << 0
                                                 << QByteArray();
        QTest::newRow("chunk without its line break") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n")
                                                      << false << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("chunk size not hex") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x2\r\nab\r\n") << false
                                            << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("chunk size past any integer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n") << false << Failure::BodyTooLarge << 0
            << QByteArray();
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << Failure::Malformed << 0
                                         << QByteArray();
        QTest::newRow("length over the cap") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n") << false
                                             << Failure::BodyTooLarge << 0 << QByteArray();
        QTest::newRow("until the close, over the cap") << QByteArray("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(101, 'x')) << true
                                                       << Failure::BodyTooLarge << 0 << QByteArray();
        QTest::newRow("space before the colon") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length : 0\r\n\r\n") << false
                                                << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("folded line") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\nContent-Length: 0\r\n\r\n") << false
                                     << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("status of two digits") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("HTTP/2 status line") << QByteArray("HTTP/2 200\r\n\r\n") << false << Failure::Malformed << 0 << QByteArray();
    }

    void readsAnAnswerInAnyPieces()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closed);
        QFETCH(Failure, failure);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        for (const qsizetype piece : { answer.size(), qsizetype(1) }) {
            HttpResponseParser parser(false, 100);
            for (qsizetype at = 0; at < answer.size(); at += piece)
                parser.feed(QByteArrayView(answer).sliced(at, std::min(piece, answer.size() - at)));
            if (closed)
                parser.finish();
            QCOMPARE(parser.failure(), failure);
            if (failure != Failure::None || status == 0) {
                QVERIFY(parser.state() != State::Complete);
                continue;
            }
            QCOMPARE(parser.state(), State::Complete);
            QCOMPARE(parser.statusCode(), status);
            QCOMPARE(parser.takeBody(), body);
        }
    }

    // The answer to a HEAD request has no body whatever its header announces.
    void headAnswersHaveNoBody()
    {
        HttpResponseParser parser(true, 100);
        QCOMPARE(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLocation: /a\r\nlocation: /b\r\n\r\n"), State::Complete);
        QCOMPARE(parser.takeBody(), QByteArray());
        QCOMPARE(parser.header("LOCATION"), QByteArray("/b"));
    }
};

QTEST_GUILESS_MAIN(tst_HttpResponseParser)
#include "tst_HttpResponseParser.moc"
