#include "PanelFont.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace PanelFont {

namespace {

QFont sized(QFont font, double points, QFont::Weight weight)
{
    font.setPointSizeF(QApplication::font().pointSizeF() * points / 13);
    font.setWeight(weight);
    return font;
}

// Runs its action after a change of the application's font, or of the desktop's theme (which
// may change the fixed-width font alone), while its widget lives.
class Keeper : public QObject {
public:
    Keeper(QWidget* widget, std::function<void()> apply)
        : QObject(widget)
        , m_widget(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    void apply() { m_apply(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::ThemeChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
    std::function<void()> m_apply;
};

// Qt tells a change of the application's font to the application object alone: one filter there
// passes it on to every keeper.
class ApplicationFontRelay : public QObject {
public:
    static ApplicationFontRelay& shared()
    {
        static auto* relay = new ApplicationFontRelay;
        return *relay;
    }

    void add(Keeper* keeper)
    {
        // Widgets come and go (dialogs, rebuilt rows): the gone ones' places are let go as the list grows.
        if (m_keepers.size() >= m_pruneAt) {
            prune();
            m_pruneAt = 2 * m_keepers.size() + 64;
        }
        m_keepers.push_back(keeper);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationFontChange) {
            prune();
            for (const QPointer<Keeper>& keeper : std::vector(m_keepers))
                if (keeper)
                    keeper->apply();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ApplicationFontRelay()
        : QObject(qApp)
    {
        qApp->installEventFilter(this);
    }

    void prune()
    {
        std::erase_if(m_keepers, [](const QPointer<Keeper>& keeper) { return keeper.isNull(); });
    }

    std::vector<QPointer<Keeper>> m_keepers;
    std::size_t m_pruneAt = 64;
};

} // namespace

QFont system(double points, QFont::Weight weight) { return sized(QApplication::font(), points, weight); }

QFont monospaced(double points, QFont::Weight weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

void onChange(QWidget* widget, std::function<void()> apply)
{
    ApplicationFontRelay::shared().add(new Keeper(widget, std::move(apply)));
}

void keep(QWidget* widget, std::function<QFont()> font)
{
    widget->setFont(font());
    onChange(widget, [widget, font = std::move(font)] { widget->setFont(font()); });
}

void keepSystem(QWidget* widget, double points, QFont::Weight weight)
{
    keep(widget, [points, weight] { return system(points, weight); });
}

void keepMonospaced(QWidget* widget, double points, QFont::Weight weight)
{
    keep(widget, [points, weight] { return monospaced(points, weight); });
}

} // namespace PanelFont
