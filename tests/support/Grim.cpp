/*
 * Judges what is on screen by comparing single pixels of a fresh screenshot with an expected
 * colour, so each check runs grim once and sees only that moment.
 */
#include "Grim.h"

#include <QProcess>

namespace Grim {

QImage screenshot()
{
    QProcess grim;
    // Uncompressed: PNG takes seconds to write and read in sanitised builds.
    grim.start(QStringLiteral("grim"), { QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-") });
    // Covers a grim that is not installed, takes over ten seconds or reports an error.
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0)
        return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PPM");
}

bool showsExactly(QColor colour, const QRect& rect, int inset)
{
    const QImage shot = screenshot();
    if (shot.isNull())
        return false;
    // For a 50 × 40 rect at 100,100 and inset 2, the inner corners run from 102,102 to 147,137 and
    // the outer ones from 97,97 to 152,142.
    const QRect inner = rect.adjusted(inset, inset, -inset, -inset);
    const QRect outer = rect.adjusted(-3, -3, 3, 3);
    for (const QPoint point : { inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight() }) {
        if (shot.pixel(point) != colour.rgb())
            return false;
    }
    for (const QPoint point : { outer.topLeft(), outer.topRight(), outer.bottomLeft(), outer.bottomRight() }) {
        if (shot.rect().contains(point) && shot.pixel(point) == colour.rgb())
            return false;
    }
    return true;
}

bool showsAt(QColor colour, QPoint point)
{
    const QImage shot = screenshot();
    return !shot.isNull() && shot.pixel(point) == colour.rgb();
}

} // namespace Grim
