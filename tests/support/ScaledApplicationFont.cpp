/*
 * Scales the application font for its lifetime and finds widgets that did not follow such a
 * change. A test takes fontShares before the change and passes them to leftBehind after it, which
 * measures again and compares.
 */
#include "ScaledApplicationFont.h"

#include <QApplication>
#include <QWidget>

ScaledApplicationFont::ScaledApplicationFont(double scale)
    : m_usual(QApplication::font())
{
    QFont scaled = m_usual;
    scaled.setPointSizeF(m_usual.pointSizeF() * scale);
    QApplication::setFont(scaled);
}

ScaledApplicationFont::~ScaledApplicationFont() { QApplication::setFont(m_usual); }

namespace {

QList<const QWidget*> widgetsOf(const QWidget* root)
{
    QList<const QWidget*> widgets { root };
    for (const QWidget* widget : root->findChildren<QWidget*>())
        widgets << widget;
    return widgets;
}

QString described(const QWidget* widget)
{
    // Walks up through the parents and prepends each, so the path reads from the outermost object
    // down to the widget.
    QString path;
    for (const QObject* object = widget; object; object = object->parent())
        path.prepend(QStringLiteral("/%1(%2)").arg(QString::fromLatin1(object->metaObject()->className()), object->objectName()));
    return path;
}

} // namespace

ScaledApplicationFont::Shares ScaledApplicationFont::fontShares(const QWidget* root)
{
    Shares shares;
    for (const QWidget* widget : widgetsOf(root))
        shares.insert(widget, widget->font().pointSizeF() / QApplication::font().pointSizeF());
    return shares;
}

QStringList ScaledApplicationFont::leftBehind(const QWidget* root, const Shares& before)
{
    QStringList behind;
    const Shares now = fontShares(root);
    for (auto share = now.cbegin(); share != now.cend(); ++share) {
        // Pointers in the earlier shares are only looked up, not followed, and widgets that had no
        // share then are skipped. When the application's font goes from 10 to 15 points, a widget
        // stuck at 10 falls from 1.0 to 0.67 and is reported.
        const auto earlier = before.constFind(share.key());
        if (earlier != before.cend() && qAbs(*earlier - *share) > 0.01)
            behind << QStringLiteral("%1: %2 of the application's font, was %3").arg(described(share.key())).arg(*share).arg(*earlier);
    }
    return behind;
}
