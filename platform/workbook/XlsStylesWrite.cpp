// Writes the formatting records of an .xls workbook's globals for the styles in use. The XF records are
// the style XFs 0-14 ("Normal" and the outline styles nobody sees), the default cell XF 15, a style XF for
// each further named style, then a cell XF for each style that a cell, row or column uses. Number formats
// get ids from 164 on, whether or not Excel has them built in, as this writer always did.

#include "platform/workbook/XlsStyles.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sabrel::workbook::xls {

namespace {

using namespace biff;

// Number format codes longer than this make assignFormats throw; font and style names are cut to
// this length instead.
constexpr int kMaxFormatLength = 255;
constexpr int kMaxName = 255;
// Marks a style XF in XfEntry::parent; writeXf writes such an entry with the fixed type word
// 0xFFF5 instead of a parent index.
constexpr std::uint16_t kNoParent = 0xFFFF;
constexpr std::uint16_t kAutomaticFontColor = 0x7FFF;
// XF colour fields are seven bits wide, so an untinted indexed colour above this is written as the
// system colour.
constexpr std::uint16_t kMaxXfColor = 0x7F;

// The number format's 32 outweighs every other part together (8+4+2+2+1 = 17), so a candidate with
// only the right format beats one matching in everything else.
int similarity(const CellStyle& a, const CellStyle& b) {
    // The number format first: a date shown as a number is worse than any wrong colour.
    return (a.numberFormat == b.numberFormat) * 32 + (a.font == b.font) * 8 + (a.fill == b.fill) * 4 +
           (a.border == b.border) * 2 + (a.alignment == b.alignment) * 2 + (a.namedStyle == b.namedStyle);
}

// Used only for fonts beyond kMaxFonts; for example, a candidate with the same name and size
// scores 24 even if nothing else matches.
int similarity(const workbook::Font& a, const workbook::Font& b) {
    return (a.name == b.name) * 16 + (a.size == b.size) * 8 + (a.bold == b.bold) * 4 +
           (a.italic == b.italic) * 4 + (a.color == b.color) * 2 + (a.underline == b.underline) +
           (a.strike == b.strike) + (a.script == b.script);
}

// Sets the "used attribute" bit of each part that differs from the parent's look: 0x04 format,
// 0x08 font, 0x10 alignment, 0x20 border, 0x40 fill.
std::uint8_t usedFlags(const CellStyle& s, const CellStyle& parent) {
    return std::uint8_t((s.numberFormat != parent.numberFormat ? 0x04 : 0) |
                        (s.font != parent.font ? 0x08 : 0) | (s.alignment != parent.alignment ? 0x10 : 0) |
                        (s.border != parent.border ? 0x20 : 0) | (s.fill != parent.fill ? 0x40 : 0));
}

// Indexed by the enumerator's value, so the table's order must follow Underline's order.
std::uint8_t underlineCode(Underline u) {
    static const std::uint8_t kCodes[] = {0x00, 0x01, 0x02, 0x21, 0x22};
    return kCodes[int(u)];
}

// The outline level that the names "RowLevel_1" to "RowLevel_7" (and ColLevel_) carry.
std::uint8_t outlineLevel(const QString& name) {
    // "RowLevel_3" gives 3, hence level 2; a name without an underscore is parsed whole, fails
    // toInt and gives 0, as does a number outside 1-7.
    const int underscore = int(name.lastIndexOf(u'_'));
    bool ok = false;
    const int n = name.mid(underscore + 1).toInt(&ok);
    return ok && n >= 1 && n <= 7 ? std::uint8_t(n - 1) : 0;
}

} // namespace

// used_ has one slot per style of the table, and use() maps any out-of-range id to 0.
StyleWriter::StyleWriter(const Workbook& book)
    : table_(book.styles()), used_(std::size_t(table_.styleCount()), false), palette_(table_.palette()) {
    // Because slot 0 starts as used, use(0) never adds style 0 to order_; assignXfs writes it once
    // as XF 15.
    used_[0] = true; // the default cell XF, always written
}

// The order matters: fonts and formats are gathered from the XFs that assignXfs builds, and
// colours from those fonts and XFs.
void StyleWriter::finish() {
    assignXfs();
    assignFonts();
    assignFormats();
    assignColors();
}

void StyleWriter::assignXfs() {
    const std::vector<NamedStyle>& named = table_.namedStyles();
    // Cell formats come first: their looks are what cells show. Named styles take the room left.
    const std::size_t room = std::size_t(kMaxXfs - kFirstCellXf);
    // Normal (named[0], which must exist) always takes XF 0, hence size - 1; named styles get what
    // is left after the cell styles. For example, 4000 styles in use and 50 named styles give
    // namedRoom = min(49, 4034 - 4000) = 34 and cellRoom = 4000.
    const std::size_t namedRoom = std::min(named.size() - 1, room - std::min(room, order_.size()));
    const std::size_t cellRoom = room - namedRoom;

    namedXf_.assign(named.size(), 0);
    // Named style i gets XF 15 + i; styles without room keep 0, so their cells point at Normal and
    // write skips their STYLE record.
    for (std::size_t i = 1; i <= namedRoom; ++i)
        namedXf_[i] = std::uint16_t(kFirstCellXf - 1 + i);
    xfs_.push_back({named[0].look, kNoParent, 0});
    for (int i = 1; i < kFirstCellXf - 1; ++i)
        xfs_.push_back({named[0].look, kNoParent, 0xF4}); // of the hidden outline styles only the font
    const auto parentOf = [&](const CellStyle& s) {
        return s.namedStyle < namedXf_.size() ? namedXf_[s.namedStyle] : std::uint16_t(0);
    };
    const auto cellXf = [&](const CellStyle& s) {
        const std::uint16_t parent = parentOf(s);
        // With parent 0 the flags are measured against Normal's look, the style the XF actually
        // names.
        const std::size_t namedIndex = parent == 0 ? 0 : s.namedStyle;
        return XfEntry{s, parent, usedFlags(s, named[namedIndex].look)};
    };
    // Style 0 lands at index 15, the fallback that xfOf and xfOfStyle_ use.
    xfs_.push_back(cellXf(table_.style(0)));
    for (std::size_t i = 1; i <= namedRoom; ++i)
        xfs_.push_back({named[i].look, kNoParent, 0});

    // Styles never passed to use() keep the default cell XF.
    xfOfStyle_.assign(used_.size(), kFirstCellXf - 1);
    std::vector<StyleId> beyond;
    std::size_t cells = 0;
    // order_ holds first-use order, so the earliest used styles get their own XF.
    for (StyleId s : order_) {
        if (cells == cellRoom) {
            beyond.push_back(s);
            continue;
        }
        xfOfStyle_[s] = std::uint16_t(xfs_.size());
        xfs_.push_back(cellXf(table_.style(s)));
        ++cells;
    }
    // Styles beyond the limit take the written cell format most like them.
    for (StyleId s : beyond) {
        const CellStyle& look = table_.style(s);
        int best = -1;
        // Only cell XFs from 15 on are candidates; the strict comparison keeps the lowest index on
        // a tie, and since best starts at -1, XF 15 at least is always chosen.
        for (std::size_t xf = kFirstCellXf - 1; xf < xfs_.size(); ++xf) {
            if (xfs_[xf].parent == kNoParent)
                continue;
            const int score = similarity(look, xfs_[xf].look);
            if (score > best) {
                best = score;
                xfOfStyle_[s] = std::uint16_t(xf);
            }
        }
    }
}

void StyleWriter::assignFonts() {
    // 0xFFFF marks a font not yet placed; table font 0 is FONT index 0.
    fontIndex_.assign(std::size_t(table_.fontCount()), 0xFFFF);
    fontIndex_[0] = 0;
    std::vector<FontId> beyond;
    for (const XfEntry& xf : xfs_) {
        // Fonts are placed in the order the XFs first use them, style XFs included.
        const FontId font = xf.look.font < fontIndex_.size() ? xf.look.font : 0;
        if (fontIndex_[font] != 0xFFFF)
            continue;
        // Indexes 1-3 repeat the default font and there is no index 4.
        if (fonts_.size() < std::size_t(kMaxFonts - 5)) {
            fontIndex_[font] = std::uint16_t(5 + fonts_.size());
            fonts_.push_back(font);
        } else {
            // The mark stops a font used by several XFs from being queued twice.
            fontIndex_[font] = 0xFFFE; // placed below
            beyond.push_back(font);
        }
    }
    for (FontId font : beyond) {
        const workbook::Font& f = table_.font(font);
        // The default font at index 0 is the starting choice; a written font replaces it only if
        // it scores higher.
        int best = similarity(f, table_.font(0));
        fontIndex_[font] = 0;
        for (std::size_t i = 0; i < fonts_.size(); ++i) {
            const int score = similarity(f, table_.font(fonts_[i]));
            if (score > best) {
                best = score;
                fontIndex_[font] = std::uint16_t(5 + i);
            }
        }
    }
}

void StyleWriter::assignFormats() {
    // Format 0 keeps id 0 and gets no FORMAT record; the others get 164, 165, … in order of first
    // use.
    formatId_.assign(std::size_t(table_.numberFormatCount()), 0xFFFF);
    formatId_[0] = 0;
    for (const XfEntry& xf : xfs_) {
        const FormatId f = xf.look.numberFormat < formatId_.size() ? xf.look.numberFormat : 0;
        if (formatId_[f] != 0xFFFF)
            continue;
        const QString& code = table_.numberFormat(f);
        // QString::size counts UTF-16 code units, not characters.
        if (code.size() > kMaxFormatLength) {
            throw WorkbookError("The number format \"" + code.toStdString() + "\" is longer than " +
                                std::to_string(kMaxFormatLength) + " characters, the .xls limit");
        }
        formatId_[f] = std::uint16_t(kFirstCustomFormat + formats_.size());
        formats_.push_back(f);
    }
}

void StyleWriter::assignColors() {
    // An untinted indexed colour keeps its palette slot; tinted indexed, RGB and theme colours are
    // resolved to ARGB and asked for a slot. None and Auto need none.
    const auto note = [&](const Color& c) {
        if (c.kind == Color::Kind::Indexed && c.tint == 0)
            palette_.keep(int(c.value));
        else if (c.kind == Color::Kind::Rgb || c.kind == Color::Kind::Theme || c.kind == Color::Kind::Indexed)
            palette_.want(table_.resolveColor(c));
    };
    // The default font is not in fonts_, yet it is written as indexes 0-3.
    note(table_.font(0).color);
    for (FontId f : fonts_)
        note(table_.font(f).color);
    for (const XfEntry& xf : xfs_) {
        // Colours of a fill without a pattern or a line without a style are not noted, as writeXf
        // writes system colours or 0 for them.
        const Fill& fill = table_.fill(xf.look.fill);
        if (fill.pattern != FillPattern::None) {
            note(fill.foreground);
            note(fill.background);
        }
        const Border& b = table_.border(xf.look.border);
        for (const BorderLine* l : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal}) {
            if (l->style != BorderStyle::None)
                note(l->color);
        }
    }
    palette_.assign();
}

// For example, an untinted indexed colour 200 in an XF (max 0x7F) falls back to `automatic`. Other
// colours are found by their resolved ARGB in the palette that assignColors built.
std::uint16_t StyleWriter::colorIndex(const Color& c, std::uint16_t automatic, std::uint16_t max) const {
    switch (c.kind) {
    case Color::Kind::None:
    case Color::Kind::Auto:
        return automatic;
    case Color::Kind::Indexed:
        if (c.tint == 0)
            return c.value <= max ? std::uint16_t(c.value) : automatic;
        break;
    case Color::Kind::Rgb:
    case Color::Kind::Theme:
        break;
    }
    return std::uint16_t(palette_.indexOf(table_.resolveColor(c)));
}

void StyleWriter::write(Buffer& out) const {
    const workbook::Font& standard = table_.font(0);
    // Four copies take indexes 0-3; readers skip index 4, so fonts_[i] is read back as font 5 + i,
    // matching fontIndex_.
    for (int i = 0; i < 4; ++i)
        writeFont(out, standard);
    for (FontId f : fonts_)
        writeFont(out, table_.font(f));

    for (std::size_t i = 0; i < formats_.size(); ++i) {
        const std::size_t r = out.begin(biff::Format);
        out.u16(std::uint16_t(kFirstCustomFormat + i));
        putString(out, table_.numberFormat(formats_[i]), false);
        out.end(r);
    }

    // An XF's index is its position here, which xfOfStyle_, namedXf_ and the parent fields rely
    // on.
    for (const XfEntry& xf : xfs_)
        writeXf(out, xf);

    const std::vector<NamedStyle>& named = table_.namedStyles();
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i > 0 && namedXf_[i] == 0)
            continue; // no room for it
        const NamedStyle& s = named[i];
        const std::size_t r = out.begin(biff::Style);
        // The format knows its own styles by numbers 0-9; later numbers go by name.
        if (i == 0 || (s.builtInId >= 1 && s.builtInId <= 9)) {
            // The high bit marks a built-in style and the low 12 bits hold its XF; the last byte
            // is an outline level, 0xFF for the others.
            out.u16(std::uint16_t(0x8000 | namedXf_[i]));
            out.u8(std::uint8_t(i == 0 ? 0 : s.builtInId));
            out.u8(s.builtInId == 1 || s.builtInId == 2 ? outlineLevel(s.name) : 0xFF);
        } else {
            out.u16(namedXf_[i]);
            putString(out, s.name.isEmpty() ? QStringLiteral("Style %1").arg(i) : s.name.left(kMaxName),
                      false);
        }
        out.end(r);
    }

    // Colours go out as red, green, blue and a zero byte, the layout the reader reads back.
    if (palette_.palette() != defaultPalette()) {
        const std::size_t r = out.begin(biff::Palette);
        out.u16(std::uint16_t(palette_.palette().size()));
        for (Argb c : palette_.palette()) {
            out.u8(std::uint8_t(c >> 16));
            out.u8(std::uint8_t(c >> 8));
            out.u8(std::uint8_t(c));
            out.u8(0);
        }
        out.end(r);
    }
}

void StyleWriter::writeFont(Buffer& out, const workbook::Font& f) const {
    // A font without a name or a size of its own takes the default font's.
    const workbook::Font& standard = table_.font(0);
    const QString& name = !f.name.isEmpty()          ? f.name
                          : !standard.name.isEmpty() ? standard.name
                                                     : QStringLiteral("Arial");
    const double size = f.size > 0 ? f.size : standard.size > 0 ? standard.size : 10;
    const std::size_t r = out.begin(biff::Font);
    // The size is in twentieths of a point: 10 pt gives 200. The clamp keeps it between 1 and 409
    // pt.
    out.u16(std::uint16_t(std::clamp(std::lround(size * 20), 20L, 8180L)));
    // Bit 0 is bold in the oldest versions; Excel still sets it beside the weight, and readers look at it.
    out.u16(std::uint16_t((f.bold ? 0x01 : 0) | (f.italic ? 0x02 : 0) | (f.strike ? 0x08 : 0)));
    // With the automatic code as the maximum, untinted indexed colours up to 0x7FFF pass as they
    // are.
    out.u16(colorIndex(f.color, kAutomaticFontColor, kAutomaticFontColor));
    out.u16(f.bold ? 700 : 400);
    out.u16(std::uint16_t(f.script));
    out.u8(underlineCode(f.underline));
    out.u8(f.family);
    out.u8(f.charset < 0 ? 1 : std::uint8_t(f.charset)); // not given: the system's default
    out.u8(0);
    putString(out, name.left(kMaxName), true);
    out.end(r);
}

void StyleWriter::writeXf(Buffer& out, const XfEntry& xf) const {
    const CellStyle& s = xf.look;
    const Alignment& a = s.alignment;
    const Fill& fill = table_.fill(s.fill);
    const Border& b = table_.border(s.border);
    const auto style = [](const BorderLine& l) { return std::uint32_t(l.style); };
    const auto color = [&](const BorderLine& l) {
        return l.style == BorderStyle::None
                   ? 0u
                   : std::uint32_t(colorIndex(l.color, kSystemForeground, kMaxXfColor));
    };
    const std::size_t r = out.begin(biff::Xf);
    out.u16(s.font < fontIndex_.size() ? fontIndex_[s.font] : 0);
    out.u16(s.numberFormat < formatId_.size() ? formatId_[s.numberFormat] : 0);
    // Locked, as every cell is by default; a style XF has no parent.
    out.u16(xf.parent == kNoParent ? 0xFFF5 : std::uint16_t(xf.parent << 4 | 0x0001));
    out.u8(std::uint8_t(int(a.horizontal) | (a.wrap ? 0x08 : 0) | int(a.vertical) << 4));
    // Only 0-180 and 255 (stacked) are kept, as the reader does.
    out.u8(a.rotation <= 180 || a.rotation == 255 ? a.rotation : 0);
    out.u8(std::uint8_t(std::min<int>(a.indent, 15) | (a.shrinkToFit ? 0x10 : 0)));
    out.u8(xf.used);
    // The bit layout matches what biff8Parts reads: styles in four-bit fields, colours in
    // seven-bit fields.
    out.u32(style(b.left) | style(b.right) << 4 | style(b.top) << 8 | style(b.bottom) << 12 |
            color(b.left) << 16 | color(b.right) << 23 | std::uint32_t(b.diagonalDown) << 30 |
            std::uint32_t(b.diagonalUp) << 31);
    const bool filled = fill.pattern != FillPattern::None;
    out.u32(color(b.top) | color(b.bottom) << 7 | color(b.diagonal) << 14 | style(b.diagonal) << 21 |
            std::uint32_t(fill.pattern) << 26);
    // Without a pattern both fill colours are the system ones.
    const std::uint16_t fore =
        filled ? colorIndex(fill.foreground, kSystemForeground, kMaxXfColor) : kSystemForeground;
    const std::uint16_t back =
        filled ? colorIndex(fill.background, kSystemBackground, kMaxXfColor) : kSystemBackground;
    out.u16(std::uint16_t(fore | back << 7));
    out.end(r);
}

} // namespace sabrel::workbook::xls
