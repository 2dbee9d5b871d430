#include "SymbolIcons.h"

#include "SymbolIconEngine.h"

#include <QHash>
#include <QPainter>
#include <QPixmapCache>

namespace {

const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names {
        { QStringLiteral("app.dashed"), QStringLiteral("application-x-executable") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("arrow.counterclockwise"), QStringLiteral("edit-undo") },
        { QStringLiteral("arrow.right"), QStringLiteral("go-next") },
        { QStringLiteral("chevron.down"), QStringLiteral("pan-down") },
        { QStringLiteral("chevron.left"), QStringLiteral("go-previous") },
        { QStringLiteral("chevron.right"), QStringLiteral("go-next") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning") },
        { QStringLiteral("figure.arms.open"), QStringLiteral("preferences-desktop-accessibility") },
        { QStringLiteral("gearshape"), QStringLiteral("preferences-system") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("edit-find") },
        { QStringLiteral("note.text"), QStringLiteral("text-x-generic") },
        { QStringLiteral("pencil.line"), QStringLiteral("document-edit") },
        { QStringLiteral("photo.on.rectangle"), QStringLiteral("image-x-generic") },
        { QStringLiteral("pin"), QStringLiteral("view-pin") },
        { QStringLiteral("pin.fill"), QStringLiteral("view-pin") },
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("sparkles"), QString() },
        { QStringLiteral("square.and.pencil"), QStringLiteral("document-new") },
        { QStringLiteral("star"), QStringLiteral("non-starred") },
        { QStringLiteral("star.fill"), QStringLiteral("starred") },
        { QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop") },
        { QStringLiteral("text.viewfinder"), QStringLiteral("insert-text") },
        { QStringLiteral("trash"), QStringLiteral("edit-delete") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close") },
    };
    return names;
}

QIcon fallbackIcon(const QString& symbol)
{
    return QIcon(QStringLiteral(":/symbols/%1.svg").arg(symbol));
}

QPixmap renderTintedPixmap(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio)
{
    // Drawn for the ratio asked, not the application's: a pixmap asked for by pixels alone comes at
    // the highest ratio of all screens, twice too large on a window at half of it.
    const QSize pixels = QSize(side, side) * devicePixelRatio;
    QImage glyph = SymbolIcons::icon(symbol).pixmap(QSize(side, side), devicePixelRatio).toImage();
    if (glyph.isNull())
        return {};
    // A theme may lack the size: its nearest one is fitted.
    if (glyph.size() != pixels)
        glyph = glyph.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    glyph = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The glyph's coverage becomes the mask of one flat colour.
    QPainter painter(&glyph);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(glyph.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(glyph);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

namespace SymbolIcons {

const QStringList& symbolNames()
{
    static const QStringList names = [] {
        QStringList list = themeNames().keys();
        list.sort();
        return list;
    }();
    return names;
}

QString themeName(const QString& symbol)
{
    return themeNames().value(symbol);
}

QIcon icon(const QString& symbol)
{
    if (!themeNames().contains(symbol))
        return {};
    // Only a theme's symbolic icons are one-colour glyphs that take a tint.
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name + QStringLiteral("-symbolic")))
        return QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    return fallbackIcon(symbol);
}

QIcon buttonIcon(const QString& symbol)
{
    if (!themeNames().contains(symbol))
        return {};
    return QIcon(new SymbolIconEngine(symbol));
}

QPixmap tintedPixmap(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio)
{
    // Animated views ask for their glyphs on every frame: reading the drawing again each time
    // would cost more than all the rest of the frame.
    const QString key = QStringLiteral("quorvel.symbol/%1/%2/%3/%4/%5/%6")
                            .arg(symbol, QString::number(side), QString::number(color.rgba(), 16), QString::number(devicePixelRatio),
                                QIcon::themeName(), QIcon::fallbackThemeName());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = renderTintedPixmap(symbol, side, color, devicePixelRatio);
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace SymbolIcons
