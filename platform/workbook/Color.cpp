/*
 * Resolves colours kept in a workbook's own form to opaque ARGB. resolveColor picks a base from
 * the RGB value, the eight fixed colours, the palette, the system indexes or a theme slot, then
 * passes it to applyTint. applyTint converts to integer HLS in 240 steps with toHls, moves only
 * the lightness, and converts back with fromHls and hueToChannel. The default palette and theme
 * colours are function-local statics built on the first call. hashValue folds kind, value and tint
 * into a seed.
 */
#include "platform/workbook/Color.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace sabrel::workbook {

std::size_t hashValue(const Color& color, std::size_t seed) {
    // Each call folds one 64-bit value into seed, so the result depends on the seed passed in and
    // on the order of the two mixes.
    const auto mix = [&seed](std::uint64_t v) {
        seed ^= std::hash<std::uint64_t>()(v) + 0x9e3779b9 + (seed << 6);
    };
    // Kind goes in the high 32 bits and value in the low ones, so Rgb 5 and Indexed 5 hash apart.
    mix(std::uint64_t(color.kind) << 32 | color.value);
    // Without this, the sign bit of -0.0 would give two equal colours different hashes.
    mix(color.tint == 0 ? 0 : std::bit_cast<std::uint64_t>(color.tint)); // 0 and -0 are equal
    return seed;
}

const Palette& defaultPalette() {
    // Position n holds palette index n + 8; resolveColor subtracts 8 before looking up.
    static const Palette palette = {
        0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
        0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080, 0xFF008080, 0xFFC0C0C0, 0xFF808080,
        0xFF9999FF, 0xFF993366, 0xFFFFFFCC, 0xFFCCFFFF, 0xFF660066, 0xFFFF8080, 0xFF0066CC, 0xFFCCCCFF,
        0xFF000080, 0xFFFF00FF, 0xFFFFFF00, 0xFF00FFFF, 0xFF800080, 0xFF800000, 0xFF008080, 0xFF0000FF,
        0xFF00CCFF, 0xFFCCFFFF, 0xFFCCFFCC, 0xFFFFFF99, 0xFF99CCFF, 0xFFFF99CC, 0xFFCC99FF, 0xFFFFCC99,
        0xFF3366FF, 0xFF33CCCC, 0xFF99CC00, 0xFFFFCC00, 0xFFFF9900, 0xFFFF6600, 0xFF666699, 0xFF969696,
        0xFF003366, 0xFF339966, 0xFF003300, 0xFF333300, 0xFF993300, 0xFF993366, 0xFF333399, 0xFF333333,
    };
    return palette;
}

const ThemeColors& defaultThemeColors() {
    static const ThemeColors colors = {
        0xFF000000, 0xFFFFFFFF, 0xFF1F497D, 0xFFEEECE1, 0xFF4F81BD, 0xFFC0504D,
        0xFF9BBB59, 0xFF8064A2, 0xFF4BACC6, 0xFFF79646, 0xFF0000FF, 0xFF800080,
    };
    return colors;
}

namespace {

// Hue, lightness and saturation in whole steps of 1/240, as the Windows colour conversions that spreadsheet
// programs use count them; the rounding below follows theirs, so that tinted colours come out as the
// programs show them (accent 1 lighter by 60 % is B8CCE4, not the B9CDE5 of exact arithmetic).
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;

struct Hls {
    int h, l, s;
};

Hls toHls(int r, int g, int b) {
    const int hi = std::max({r, g, b});
    const int lo = std::min({r, g, b});
    // Adding kRgbMax before dividing by 2 * kRgbMax rounds half up: pure red (hi 255, lo 0) gives
    // 61455 / 510 = 120.
    const int l = ((hi + lo) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    if (hi == lo)
        return {0, l, 0};
    const int sum = hi + lo;
    const int d = hi - lo;
    // The divisor depends on which half of the lightness range the colour is in; adding half the
    // divisor rounds to nearest.
    const int s = l <= kHlsMax / 2 ? (d * kHlsMax + sum / 2) / sum
                                   : (d * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
    // How far channel c falls below the maximum, in sixths of the hue circle (40 steps each),
    // rounded.
    const auto delta = [&](int c) { return ((hi - c) * (kHlsMax / 6) + d / 2) / d; };
    // The sector depends on which channel is largest. Red starts at 0, green at 80 and blue at
    // 160. For pure red, delta(b) and delta(g) are both 40, so h is 0.
    int h = r == hi   ? delta(b) - delta(g)
            : g == hi ? kHlsMax / 3 + delta(r) - delta(b)
                      : 2 * kHlsMax / 3 + delta(g) - delta(r);
    if (h < 0)
        h += kHlsMax;
    if (h > kHlsMax)
        h -= kHlsMax;
    return {h, l, s};
}

// A piecewise ramp over the wrapped hue. It rises from n1 to n2 in the first sixth, holds n2 until
// half, falls back by two thirds, and is n1 after that.
int hueToChannel(int n1, int n2, int hue) {
    if (hue < 0)
        hue += kHlsMax;
    if (hue > kHlsMax)
        hue -= kHlsMax;
    if (hue < kHlsMax / 6)
        return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2)
        return n2;
    if (hue < 2 * kHlsMax / 3)
        return n1 + ((n2 - n1) * (2 * kHlsMax / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    return n1;
}

Argb fromHls(const Hls& c) {
    // Scales 0-240 back to 0-255 with rounding, clamped so an overshoot in the ramps stays a byte.
    const auto byte = [](int v) { return Argb(std::clamp((v * kRgbMax + kHlsMax / 2) / kHlsMax, 0, 255)); };
    if (c.s == 0) {
        const Argb v = byte(c.l);
        return 0xFF000000 | v << 16 | v << 8 | v;
    }
    // m2 and m1 are the highest and lowest channel levels. Red and blue read the ramp a third of
    // the circle either side of green.
    const int m2 = c.l <= kHlsMax / 2 ? (c.l * (kHlsMax + c.s) + kHlsMax / 2) / kHlsMax
                                      : c.l + c.s - (c.l * c.s + kHlsMax / 2) / kHlsMax;
    const int m1 = 2 * c.l - m2;
    return 0xFF000000 | byte(hueToChannel(m1, m2, c.h + kHlsMax / 3)) << 16 |
           byte(hueToChannel(m1, m2, c.h)) << 8 | byte(hueToChannel(m1, m2, c.h - kHlsMax / 3));
}

} // namespace

Argb applyTint(Argb argb, double tint) {
    // The result is opaque whatever alpha came in.
    argb |= 0xFF000000;
    // A non-finite tint is treated as no tint.
    if (tint == 0 || !std::isfinite(tint))
        return argb;
    tint = std::clamp(tint, -1.0, 1.0);
    Hls c = toHls(int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF));
    // A negative tint scales lightness toward 0. A positive one moves it toward 240 by the tint's
    // share. For lightness 120 and tint 0.6: 120 * 0.4 + 240 * 0.6 = 192. int() then truncates.
    const double l = tint < 0 ? c.l * (1 + tint) : c.l * (1 - tint) + (kHlsMax - kHlsMax * (1 - tint));
    c.l = std::clamp(int(l), 0, kHlsMax);
    return fromHls(c);
}

Argb resolveColor(const Color& color, const Palette& palette, const ThemeColors& theme, Argb automatic) {
    static const Argb kFixed[8] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                   0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    Argb base = automatic;
    switch (color.kind) {
    case Color::Kind::None:
    case Color::Kind::Auto:
        return automatic;
    case Color::Kind::Rgb:
        base = color.value;
        break;
    case Color::Kind::Indexed:
        // An index outside 0-65 returns automatic untinted, as None and Auto do.
        if (color.value < 8)
            base = kFixed[color.value];
        else if (color.value < 64)
            base = palette[color.value - 8];
        else if (color.value == kSystemForeground)
            base = 0xFF000000;
        else if (color.value == kSystemBackground)
            base = 0xFFFFFFFF;
        else
            return automatic;
        break;
    case Color::Kind::Theme: {
        // Cell colours name the light and dark pairs the other way round from the theme's list.
        static const int kSchemeSlot[12] = {1, 0, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11};
        if (color.value >= 12)
            return automatic;
        base = theme[std::size_t(kSchemeSlot[color.value])];
        break;
    }
    }
    // The tint applies to RGB, indexed and theme bases alike.
    return applyTint(base, color.tint);
}

} // namespace sabrel::workbook
