#include "platform/workbook/Color.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace sabrel::workbook {

std::size_t hashValue(const Color& color, std::size_t seed) {
    const auto mix = [&seed](std::uint64_t v) {
        seed ^= std::hash<std::uint64_t>()(v) + 0x9e3779b9 + (seed << 6);
    };
    mix(std::uint64_t(color.kind) << 32 | color.value);
    mix(color.tint == 0 ? 0 : std::bit_cast<std::uint64_t>(color.tint)); // 0 and -0 are equal
    return seed;
}

const Palette& defaultPalette() {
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

struct Hls {
    double h, l, s;
};

Hls toHls(double r, double g, double b) {
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    const double l = (hi + lo) / 2;
    if (hi == lo)
        return {0, l, 0};
    const double d = hi - lo;
    const double s = l <= 0.5 ? d / (hi + lo) : d / (2 - hi - lo);
    double h = hi == r ? (g - b) / d : hi == g ? 2 + (b - r) / d : 4 + (r - g) / d;
    h /= 6;
    if (h < 0)
        h += 1;
    return {h, l, s};
}

double channel(double p, double q, double t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

Argb fromHls(const Hls& c) {
    double r = c.l, g = c.l, b = c.l;
    if (c.s != 0) {
        const double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
        const double p = 2 * c.l - q;
        r = channel(p, q, c.h + 1.0 / 3);
        g = channel(p, q, c.h);
        b = channel(p, q, c.h - 1.0 / 3);
    }
    const auto byte = [](double v) { return Argb(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return 0xFF000000 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

} // namespace

Argb applyTint(Argb argb, double tint) {
    argb |= 0xFF000000;
    if (tint == 0 || !std::isfinite(tint))
        return argb;
    tint = std::clamp(tint, -1.0, 1.0);
    Hls c = toHls(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
    c.l = tint < 0 ? c.l * (1 + tint) : c.l * (1 - tint) + tint;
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
    return applyTint(base, color.tint);
}

} // namespace sabrel::workbook
