/*
 * Opens two plain widgets as the main and detail panels on a real X server and checks that they
 * dock and that a click into another program hides them. The test object itself acts as panel host
 * and panel content, with fixed answers, so PanelDocking and PanelVisibility run without the rest
 * of the application. Before each test the panels, the docking and the visibility are built in
 * that order and shown beside the pointer. The window manager answers in its own time, so most
 * geometry is waited for rather than read once.
 */
#include "App/PanelContent.h"
#include "App/PanelDocking.h"
#include "App/PanelHost.h"
#include "App/PanelVisibility.h"
#include "Model/AppSettings.h"
#include "InMemoryUserDefaults.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"
#include "App/WidgetWindowSystem.h"
#include "Views/Components/WindowDragFilter.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// A frameless panel with a draggable header.
std::unique_ptr<QWidget> makePanel(const QString& title, QSize size)
{
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    panel->setObjectName(title);
    panel->resize(size);
    auto* layout = new QVBoxLayout(panel.get());
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(44);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Button);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(new QLabel(title));
    headerLayout->addStretch();
    headerLayout->addWidget(new QPushButton(QStringLiteral("Pin")));
    // Owned by the header it is given as parent, so it is deleted with the panel.
    new WindowDragFilter(header);
    layout->addWidget(header);
    layout->addStretch();
    // Asking for the id creates the native window now. Without it windowHandle() would be null
    // when the panel is positioned before it is shown.
    panel->winId();
    return panel;
}

} // namespace

// The panels on a real X server with a window manager: they open docked, and xdotool clicks into
// another program.
class tst_PanelDockingX11 : public QObject, public PanelHost, public PanelContent {
    Q_OBJECT

    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<QWidget> m_detail;
    // Not owned: Platform holds the window system from initTestCase() on.
    WidgetWindowSystem* m_windows = nullptr;
    std::unique_ptr<PanelDocking> m_docking;
    std::unique_ptr<PanelVisibility> m_visibility;
    QProcess m_otherProgram;

    QWindow* mainPanelWindow() const override { return m_main->windowHandle(); }
    QWindow* detailPanelWindow() const override { return m_detail->windowHandle(); }
    QWindow* preferencesWindowHandle() const override { return nullptr; }
    // Nothing to create, as init() has built both panels before anything can ask.
    void createDetailPanel() override { }

    // There is grabbed text in every state returned, which gives the detail panel something to
    // show.
    std::optional<State> state() const override { return State { false, QStringLiteral("grabbed"), {}, SidePanelMode::detail }; }
    void commitNoteDraft() override { }
    void commitClipboardEditorDraft() override { }
    void commitUpdatedResultDraft() override { }
    void discardEmptyClipboardDraft() override { }
    void clearCurrentContext() override { }

    static void xdotool(const QStringList& arguments)
    {
        // Waits for xdotool to exit, so its commands have been issued before the next step.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    }

    void showPanels()
    {
        // The main panel is marked as presented and positioned before it is shown, and has to be
        // active before the detail panel is updated.
        m_visibility->setMainPanelPresented(true);
        m_docking->positionPanels(mainPanelWindow());
        m_main->show();
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        m_visibility->updateDetailPanel();
        QVERIFY(QTest::qWaitForWindowExposed(m_detail.get()));
        QTRY_VERIFY2(isDocked(), qPrintable(geometries()));
    }

    QString geometries() const
    {
        QString text;
        // The temporary QDebug writes into the string and is gone at the end of the statement, so
        // the text is complete when it is returned.
        QDebug(&text) << m_main->geometry() << m_detail->geometry() << m_detail->isVisible();
        return text;
    }

    bool isDocked() const
    {
        const QRect main = m_main->geometry();
        const QRect detail = m_detail->geometry();
        // QRect::right() is left + width - 1, hence the + 1 before the gap of 4. A main panel at x
        // 100 and 280 wide has right() 379, so the detail panel belongs at 384. Either side counts
        // as docked.
        return main.top() == detail.top() && (detail.left() == main.right() + 1 + 4 || detail.right() + 1 + 4 == main.left());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips the tests of the whole class, so the X11 calls are not reached on
        // another platform.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (QT_QPA_PLATFORM=xcb)");
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setMainScheduler(std::make_unique<QtScheduler>());
        auto windows = std::make_unique<WidgetWindowSystem>();
        m_windows = windows.get();
        Platform::setWindowSystem(std::move(windows));
    }

    void init()
    {
        // A pinned setting from an earlier row would otherwise carry over.
        Platform::userDefaults().clear();
        m_main = makePanel(QStringLiteral("Main"), QSize(280, 480));
        m_detail = makePanel(QStringLiteral("Detail"), QSize(680, 480));
        // The visibility does not exist yet. The lambda looks the member up when it is called, so
        // the docking must not ask before the next statement has run.
        m_docking = std::make_unique<PanelDocking>(*m_windows, Platform::mainScheduler(), *this,
                                                   [this] { return m_visibility->detailPanelNeeded(); });
        m_visibility = std::make_unique<PanelVisibility>(*m_windows, Platform::mainScheduler(),
                                                         PanelEvents::shared(), *this, *this, *m_docking);
        // The panels open beside the pointer, so it has to be in place first.
        xdotool({ "mousemove", "500", "400" });
        showPanels();
    }

    void cleanup()
    {
        m_otherProgram.kill();
        m_otherProgram.waitForFinished();
        // Reverse order of construction: the visibility refers to the docking, and both reach the
        // panels through this object.
        m_visibility.reset();
        m_docking.reset();
        m_detail.reset();
        m_main.reset();
    }

    void panelsOpenDocked()
    {
        QVERIFY(isDocked());
        if (const QString path = qEnvironmentVariable("QUORVEL_SCREENSHOT"); !path.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    }

    void clickElsewhereHides_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::newRow("unpinned: both") << false;
        QTest::newRow("pinned: only the detail panel") << true;
    }
    void clickElsewhereHides()
    {
        QFETCH(bool, pinned);
        // The panels are already open by now, so the setting has to take effect on a pair that is
        // showing.
        Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), pinned);
        m_otherProgram.start(QStringLiteral("xlogo"), { "-geometry", "200x200+1500+700" });
        QVERIFY(m_otherProgram.waitForStarted());
        // With --sync the search waits until the window is there, so the click cannot come too
        // early.
        xdotool({ "search", "--sync", "--onlyvisible", "--class", "XLogo" });
        QVERIFY(m_detail->isVisible());
        // The middle of the logo window: 1500 + 100 and 700 + 100.
        xdotool({ "mousemove", "1600", "800", "click", "1" });
        QTRY_VERIFY(!m_detail->isVisible());
        // Compared without waiting: once the detail panel is hidden, the main panel must have
        // reached its final state too.
        QCOMPARE(m_main->isVisible(), pinned);
        QCOMPARE(m_visibility->isMainPanelPresented(), pinned);
    }
};

QTEST_MAIN(tst_PanelDockingX11)
#include "tst_PanelDockingX11.moc"
