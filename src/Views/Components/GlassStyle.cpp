/*
 * Computes the glass look's colours from the palette or a dark flag, keeping no state.
 */
#include "GlassStyle.h"

namespace GlassStyle {

bool isDark(const QPalette& palette)
{
    // HSL lightness runs from 0 to 255; exactly 128 counts as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor cardBorderColor(bool dark)
{
    QColor color = dark ? Qt::white : Qt::black;
    color.setAlphaF(0.06);
    return color;
}

QColor cardMaterialColor(bool dark)
{
    QColor color(Qt::white);
    color.setAlphaF(dark ? 0.07 : 0.55);
    return color;
}

QColor backdropColor(const QPalette& palette, bool translucent)
{
    QColor color = palette.color(QPalette::Window);
    color.setAlphaF(translucent ? 0.86 : 1.0);
    return color;
}

double glowOpacity(bool dark)
{
    return dark ? 0.18 : 0.22;
}

std::array<QColor, 5> glowColors(bool dark)
{
    struct Stop {
        float hue, darkSaturation, otherSaturation;
    };
    // The first and last stops are equal, so the conical gradient closes without a visible seam.
    static constexpr Stop stops[5] = {
        { 0.6f, 0.7f, 0.5f }, { 0.8f, 0.6f, 0.4f }, { 0.95f, 0.7f, 0.5f }, { 0.15f, 0.6f, 0.4f }, { 0.6f, 0.7f, 0.5f },
    };
    const float brightness = dark ? 0.9f : 0.7f;
    std::array<QColor, 5> colors;
    for (int i = 0; i < 5; ++i)
        colors[i] = QColor::fromHsvF(stops[i].hue, dark ? stops[i].darkSaturation : stops[i].otherSaturation, brightness);
    return colors;
}

QColor secondaryColor(const QPalette& palette, double opacity)
{
    QColor color = palette.color(QPalette::WindowText);
    // This replaces any alpha the palette colour had: an opacity of 0.5 gives 0.275. The result
    // comes from WindowText, so changing the palette's Text colour does not affect it.
    color.setAlphaF(0.55 * opacity);
    return color;
}

} // namespace GlassStyle
