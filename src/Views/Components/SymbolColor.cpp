/*
 * Measures contrast between colours and shifts a colour until it reads. Translucent colours are
 * first flattened to opaque ones, then compared by relative luminance. The palette helpers feed
 * their colours through one search, which tests candidates against each background given.
 */
#include "SymbolColor.h"

#include "GlassStyle.h"

#include <algorithm>
#include <cmath>

namespace {

// Undoes the sRGB curve, as luminance must be summed from linear light.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double weakestContrast(const QColor& color, const QList<QColor>& backgrounds)
{
    // 21 is the highest ratio there is, so an empty list gives 21 and rules out no colour.
    double weakest = 21;
    for (const QColor& background : backgrounds)
        weakest = std::min(weakest, SymbolColor::contrastRatio(color, background));
    return weakest;
}

} // namespace

namespace SymbolColor {

// The alpha of `under` is ignored and the result is opaque: white at alpha 0.5 over black gives
// 0.5 in each channel.
QColor composited(const QColor& over, const QColor& under)
{
    const double alpha = over.alphaF();
    const auto mix = [alpha](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(float(mix(over.redF(), under.redF())), float(mix(over.greenF(), under.greenF())),
                            float(mix(over.blueF(), under.blueF())));
}

double contrastRatio(const QColor& foreground, const QColor& background)
{
    const QColor opaqueBackground = composited(background, Qt::black);
    const double a = luminance(composited(foreground, opaqueBackground));
    const double b = luminance(opaqueBackground);
    // Lighter over darker, so the order of the colours does not matter; white and black give 1.05
    // / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor windowBackground(const QPalette& palette)
{
    return composited(palette.color(QPalette::Window), Qt::black);
}

QColor cardBackground(const QPalette& palette)
{
    return composited(GlassStyle::cardMaterialColor(GlassStyle::isDark(palette)), windowBackground(palette));
}

QColor readable(const QColor& wanted, const QPalette& palette)
{
    return readableOn(wanted, palette, { windowBackground(palette), cardBackground(palette) }, minimumContrast);
}

// Blends in steps of 5%, from the wanted colour itself (step 0) to 95% text colour, and takes the
// first that passes. Translucent colours are flattened on the first background only, though
// contrast is checked on all. When no step passes, the plain text colour is returned without a
// check, so `minimum` is not guaranteed.
QColor readableOn(const QColor& wanted, const QPalette& palette, const QList<QColor>& backgrounds, double minimum)
{
    const QColor under = backgrounds.isEmpty() ? windowBackground(palette) : backgrounds.first();
    const QColor text = composited(palette.color(QPalette::WindowText), under);
    const QColor start = composited(wanted, under);
    // The wanted colour moved towards the text colour until the symbol reads.
    for (int step = 0; step < 20; ++step) {
        QColor towardsText = text;
        towardsText.setAlphaF(float(step / 20.0));
        const QColor candidate = composited(towardsText, start);
        if (weakestContrast(candidate, backgrounds) >= minimum)
            return candidate;
    }
    return text;
}

QColor secondary(const QPalette& palette, double opacity)
{
    return readable(GlassStyle::secondaryColor(palette, opacity), palette);
}

QColor link(const QPalette& palette)
{
    return readable(palette.color(QPalette::Link), palette);
}

QColor onButton(const QPalette& palette, bool enabled)
{
    return palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
}

} // namespace SymbolColor
