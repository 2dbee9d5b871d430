#include "Platform/TransferDeadline.h"
#include "Platform/x11/X11SelectionReader.h"
#include "X11TricklingOwner.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Another program owning the clipboard on its own connection and thread. It answers "SLOW" only
// once released, TARGETS with the targets it was told to offer, and every other target at once,
// always with the target's name as the data, after its own name and a slash when it has one.
class SlowOwner {
public:
    explicit SlowOwner(const QByteArray& name = {})
        : m_name(name)
        , m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        m_clipboard = intern(m_connection, "CLIPBOARD");
        m_slow = intern(m_connection, "SLOW");
        m_utf8 = intern(m_connection, "UTF8_STRING");
        m_targets = intern(m_connection, "TARGETS");
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { serve(); });
    }

    ~SlowOwner()
    {
        release();
        m_stop = true;
        m_thread.join();
        xcb_disconnect(m_connection);
    }

    void release()
    {
        m_released = true;
        m_released.notify_all();
    }

    // How many requests it answered.
    int answers() const { return m_answers; }

    void offer(std::vector<xcb_atom_t> targets)
    {
        const std::lock_guard lock(m_mutex);
        m_offered = std::move(targets);
    }

    xcb_atom_t atom(const char* name) const { return intern(m_connection, name); }

    // Answers data requests from now on in this type and format (UTF8_STRING and 8 until told).
    void answerAs(xcb_atom_t type, uint8_t format)
    {
        m_answerType = type;
        m_answerFormat = format;
    }

private:
    void serve()
    {
        while (!m_stop) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            std::free(event);
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        if (request.target == m_slow)
            m_released.wait(false);
        if (request.target == m_targets) {
            const std::lock_guard lock(m_mutex);
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                                uint32_t(m_offered.size()), m_offered.data());
            answered(request);
            return;
        }
        auto* name = xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, request.target), nullptr);
        const QByteArray targetName(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
        std::free(name);
        const QByteArray data = m_name.isEmpty() ? targetName : m_name + '/' + targetName;
        const xcb_atom_t type = m_answerType ? xcb_atom_t(m_answerType) : m_utf8;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, type, m_answerFormat,
                            uint32_t(data.size() / (m_answerFormat / 8)), data.constData());
        answered(request);
    }

    void answered(const xcb_selection_request_event_t& request)
    {
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        // Counted before it is sent: the reader may have it, and the test may look, before flush returns.
        ++m_answers;
        xcb_send_event(m_connection, false, request.requestor, 0, reinterpret_cast<const char*>(&notify));
        xcb_flush(m_connection);
    }

    QByteArray m_name;
    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_slow = 0;
    xcb_atom_t m_utf8 = 0;
    xcb_atom_t m_targets = 0;
    std::mutex m_mutex;
    std::vector<xcb_atom_t> m_offered;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_released = false;
    std::atomic<int> m_answers = 0;
    std::atomic<xcb_atom_t> m_answerType = 0;
    std::atomic<uint8_t> m_answerFormat = 8;
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(TricklePace)

class tst_X11SelectionReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
    }

    // The answer to a request that timed out may still arrive; it must not pass for the next one.
    void lateAnswerIsNotTakenForTheNextRequest()
    {
        const std::chrono::milliseconds patience(500);
        SlowOwner owner;
        X11SelectionReader reader(patience);
        QVERIFY(reader.isConnected());
        QCOMPARE(reader.read("SLOW"), std::nullopt);
        // The late answer goes out now, ahead of the next request's.
        owner.release();
        QCOMPARE(reader.read("FAST"), std::optional<QByteArray>("FAST"));
    }

    // A former owner's late answer for the same target, once another program took the clipboard,
    // must not pass for the new owner's.
    void lateAnswerOfAFormerOwnerIsNotTakenForTheSameTarget()
    {
        SlowOwner former("former");
        X11SelectionReader reader(std::chrono::milliseconds(500));
        QVERIFY(reader.isConnected());
        QCOMPARE(reader.read("SLOW"), std::nullopt);
        SlowOwner current("current");
        current.release();
        former.release();
        QTRY_COMPARE(former.answers(), 1);
        QCOMPARE(reader.read("SLOW"), std::optional<QByteArray>("current/SLOW"));
    }

    // Only bytes are data, and text only in the type asked for: an atom list or 16-bit items
    // would otherwise pass for a short text.
    void dataOnlyInBytesAndTextInItsType_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("taken");
        QTest::newRow("UTF8_STRING as asked") << "UTF8_STRING" << QByteArray("UTF8_STRING") << 8 << true;
        QTest::newRow("UTF8_STRING as atoms") << "UTF8_STRING" << QByteArray("ATOM") << 32 << false;
        QTest::newRow("UTF8_STRING in 16-bit items") << "UTF8_STRING" << QByteArray("UTF8_STRING") << 16 << false;
        QTest::newRow("UTF8_STRING as STRING") << "UTF8_STRING" << QByteArray("STRING") << 8 << false;
        QTest::newRow("text/plain as atoms") << "text/plain" << QByteArray("ATOM") << 32 << false;
        QTest::newRow("TEXT as STRING") << "TEXT" << QByteArray("STRING") << 8 << true;
        QTest::newRow("an image") << "image/png" << QByteArray("image/png") << 8 << true;
        QTest::newRow("an image in 32-bit items") << "image/png" << QByteArray("image/png") << 32 << false;
    }

    void dataOnlyInBytesAndTextInItsType()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, type);
        QFETCH(int, format);
        QFETCH(bool, taken);
        SlowOwner owner;
        owner.answerAs(owner.atom(type.constData()), uint8_t(format));
        X11SelectionReader reader(std::chrono::milliseconds(2000));
        QVERIFY(reader.isConnected());
        const auto data = reader.read(target);
        QCOMPARE(data.has_value(), taken);
        QCOMPARE(owner.answers(), 1);
    }

    // An owner offering tens of thousands of targets: only the first ones are named, in one batch.
    void aHugeTargetListIsCut()
    {
        SlowOwner owner;
        const xcb_atom_t utf8 = owner.atom("UTF8_STRING");
        std::vector<xcb_atom_t> offered { owner.atom("TARGETS"), utf8 };
        // The server's own atoms (PRIMARY … WM_TRANSIENT_FOR), over and over.
        while (offered.size() < 20000)
            offered.push_back(xcb_atom_t(1 + offered.size() % 68));
        offered.push_back(owner.atom("text/html"));
        owner.offer(offered);
        X11SelectionReader reader(std::chrono::milliseconds(2000));
        const auto targets = reader.targets();
        QVERIFY(targets);
        QVERIFY(targets->contains("UTF8_STRING"));
        QVERIFY(targets->contains("PRIMARY"));
        QVERIFY(!targets->contains("text/html"));
        QCOMPARE(targets->size(), 2 + 68);
    }

    // An owner that keeps sending, slowly, is given up before it is done; one that sends a lot,
    // steadily, is read to its end even after the time a small transfer has.
    void aSlowTransferEndsInTime_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<TricklePace>("pace");
        QTest::addColumn<bool>("whole");
        using namespace std::chrono_literals;
        QTest::newRow("text, a byte at a time") << QByteArray("UTF8_STRING") << TricklePace { 1, 100ms, 100 } << false;
        QTest::newRow("image, a byte at a time") << QByteArray("image/png") << TricklePace { 1, 100ms, 150 } << false;
        QTest::newRow("text, 2 MiB at a time") << QByteArray("UTF8_STRING") << TricklePace { 2 * 1024 * 1024, 100ms, 30 } << true;
    }
    void aSlowTransferEndsInTime()
    {
        QFETCH(QByteArray, target);
        QFETCH(TricklePace, pace);
        QFETCH(bool, whole);
        X11TricklingOwner owner(target, pace);
        QVERIFY(owner.isOwner());
        X11SelectionReader reader(std::chrono::milliseconds(500));
        QElapsedTimer timer;
        timer.start();
        const auto data = reader.read(QString::fromLatin1(target));
        const std::chrono::milliseconds took(timer.elapsed());
        QCOMPARE(owner.transfersBegun(), 1);
        if (whole) {
            QCOMPARE(data, std::optional(pace.contents()));
            return;
        }
        QCOMPARE(data, std::nullopt);
        QCOMPARE(owner.transfersEnded(), 0);
        const auto deadline = target.startsWith("image/") ? TransferDeadline::imageTime : TransferDeadline::textTime;
        QVERIFY2(took < 2 * deadline, QByteArray::number(qlonglong(took.count())));
    }
};

QTEST_MAIN(tst_X11SelectionReader)
#include "tst_X11SelectionReader.moc"
