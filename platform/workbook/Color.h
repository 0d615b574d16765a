#pragma once
// Colours as workbook files give them, and their resolution to RGB.
//
// A colour stays in the form the file used (automatic, RGB, a palette index or a theme colour with its
// tint), so that a save writes it back in that form. Drawing, and formats that lack the file's form, ask
// resolveColor for the RGB it stands for.

#include <array>
#include <cstdint>

namespace sabrel::workbook {

// 0xAARRGGBB.
using Argb = std::uint32_t;

struct Color {
    enum class Kind : std::uint8_t {
        None,    // the file gave no colour
        Auto,    // the file said "automatic": the window text or background colour, by context
        Rgb,     // value is 0xAARRGGBB
        Indexed, // value is a palette index: 0-63, 64 system foreground, 65 system background
        Theme,   // value is a theme colour index (0 background 1, 1 text 1, 2 background 2, 3 text 2,
                 // 4-9 accents 1-6, 10 hyperlink, 11 followed hyperlink)
    };

    Kind kind = Kind::None;
    std::uint32_t value = 0;
    // -1 to 1: darkens (below 0) or lightens (above 0) the colour; applies to every kind but None and Auto.
    double tint = 0;

    static Color rgb(Argb argb, double tint = 0) { return {Kind::Rgb, argb, tint}; }
    static Color indexed(int index, double tint = 0) { return {Kind::Indexed, std::uint32_t(index), tint}; }
    static Color theme(int index, double tint = 0) { return {Kind::Theme, std::uint32_t(index), tint}; }
    static Color automatic() { return {Kind::Auto, 0, 0}; }

    bool isSet() const { return kind != Kind::None; }
    bool operator==(const Color&) const = default;
};

std::size_t hashValue(const Color& color, std::size_t seed);

// Palette indexes that stand for the system's colours rather than an entry of the palette.
constexpr int kSystemForeground = 64;
constexpr int kSystemBackground = 65;

// The 56 colours of palette indexes 8 to 63. Indexes 0-7 are black, white, red, green, blue, yellow,
// magenta and cyan in every workbook; a file may replace 8-63 with a palette of its own.
using Palette = std::array<Argb, 56>;
const Palette& defaultPalette();

// The 12 colours of a theme's colour scheme in the order the theme part lists them: dark 1, light 1,
// dark 2, light 2, accents 1-6, hyperlink, followed hyperlink.
using ThemeColors = std::array<Argb, 12>;
// The colours of the default Office theme, for workbooks that name theme colours without a theme part.
const ThemeColors& defaultThemeColors();

// The colour lightened or darkened by `tint` in HLS space, as spreadsheet programs do.
Argb applyTint(Argb argb, double tint);

// The RGB a colour stands for, with its tint applied, always opaque. The system indexes give black (64,
// window text) and white (65, window background). None, Auto, and an index or theme colour outside the
// tables (such as the BIFF automatic index 0x7FFF) give `automatic`.
Argb resolveColor(const Color& color, const Palette& palette, const ThemeColors& theme, Argb automatic);

} // namespace sabrel::workbook
