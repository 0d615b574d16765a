/*
 * Hashes fonts, fills, borders and cell styles so that InternTable can store each distinct value
 * once. Each table indexes ids by hash in a multimap and confirms a match with the type's
 * operator==, so hashes need to agree only for equal values. StyleTable builds on four such tables
 * plus a number format list and map. Its constructor seeds the default entries at id 0, and styles
 * are checked to name only parts that exist before they are stored.
 */
#include "platform/workbook/Style.h"

#include "platform/workbook/Workbook.h"

#include <bit>
#include <functional>
#include <string>

namespace sabrel::workbook {

namespace {

// Folds v into seed with shifts of seed itself, so the order in which fields are mixed changes the
// result.
void mix(std::size_t& seed, std::uint64_t v) {
    seed ^= std::hash<std::uint64_t>()(v) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
}

// 0.0 and -0.0 compare equal but differ in bits; both hash as 0 so equal fonts hash alike.
std::uint64_t bitsOf(double v) {
    return v == 0 ? 0 : std::bit_cast<std::uint64_t>(v);
}

std::size_t hashLine(const BorderLine& line, std::size_t seed) {
    mix(seed, std::uint64_t(line.style));
    // Leaving the colour out when the line has no style only widens a bucket, since add still
    // compares whole values.
    return line.style == BorderStyle::None ? seed : hashValue(line.color, seed);
}

} // namespace

std::size_t hashValue(const Font& font) {
    std::size_t seed = qHash(font.name);
    mix(seed, bitsOf(font.size));
    // The fields sit in separate bit ranges. charset goes through uint16 so that -1 becomes 0xFFFF
    // rather than sign-extending into the scheme bits at 48.
    mix(seed, std::uint64_t(font.bold) | std::uint64_t(font.italic) << 1 | std::uint64_t(font.strike) << 2 |
                  std::uint64_t(font.underline) << 8 | std::uint64_t(font.script) << 16 |
                  std::uint64_t(font.family) << 24 | std::uint64_t(std::uint16_t(font.charset)) << 32 |
                  std::uint64_t(font.scheme) << 48);
    return hashValue(font.color, seed);
}

std::size_t hashValue(const Fill& fill) {
    std::size_t seed = std::size_t(fill.pattern);
    // The foreground is chained before the background, so swapping the two colours gives a
    // different hash.
    return hashValue(fill.background, hashValue(fill.foreground, seed));
}

std::size_t hashValue(const Border& border) {
    std::size_t seed = std::size_t(border.diagonalUp) | std::size_t(border.diagonalDown) << 1;
    for (const BorderLine* line :
         {&border.left, &border.right, &border.top, &border.bottom, &border.diagonal})
        seed = hashLine(*line, seed);
    return seed;
}

std::size_t hashValue(const CellStyle& style) {
    std::size_t seed = 0;
    // The four 16-bit ids fill one 64-bit word without overlap.
    mix(seed, std::uint64_t(style.numberFormat) | std::uint64_t(style.font) << 16 |
                  std::uint64_t(style.fill) << 32 | std::uint64_t(style.border) << 48);
    const Alignment& a = style.alignment;
    mix(seed, std::uint64_t(a.horizontal) | std::uint64_t(a.vertical) << 8 | std::uint64_t(a.wrap) << 16 |
                  std::uint64_t(a.shrinkToFit) << 17 | std::uint64_t(a.indent) << 24 |
                  std::uint64_t(a.rotation) << 32 | std::uint64_t(style.namedStyle) << 40);
    return seed;
}

template <typename T> std::uint16_t InternTable<T>::add(const T& value, const char* what) {
    const std::size_t h = hashValue(value);
    const auto [first, last] = index_.equal_range(h);
    // A bucket can hold different values with the same hash; only an equal value returns an
    // existing id.
    for (auto it = first; it != last; ++it) {
        if (items_[it->second] == value)
            return it->second;
    }
    // 65,536 entries use every 16-bit id, from 0 to 65535; the next distinct value throws.
    if (items_.size() >= kMaxSize)
        throw WorkbookError(std::string("The workbook has more than 65,536 ") + what);
    const auto id = std::uint16_t(items_.size());
    items_.push_back(value);
    index_.emplace(h, id);
    return id;
}

template <typename T> void InternTable<T>::replace(std::uint16_t id, const T& value) {
    // The index entry under the old value's hash is removed first; otherwise it would stay under a
    // hash the new value lacks. items_.at throws std::out_of_range for an unknown id.
    const auto [first, last] = index_.equal_range(hashValue(items_.at(id)));
    for (auto it = first; it != last; ++it) {
        if (it->second == id) {
            index_.erase(it);
            break;
        }
    }
    items_[id] = value;
    // After a replace the table may hold two equal values, and add may return either id.
    index_.emplace(hashValue(value), id);
}

// The template's members are defined in this file, so each table type used is instantiated here.
template class InternTable<Font>;
template class InternTable<Fill>;
template class InternTable<Border>;
template class InternTable<CellStyle>;

// Order matters: the defaults take id 0 in each table (fills 0 and 1), and setNamedStyles comes
// last because it reads style(0) and checks its parts.
StyleTable::StyleTable()
    : formats_{QStringLiteral("General")}, formatIds_{{QStringLiteral("General"), 0}},
      palette_(defaultPalette()), themeColors_(defaultThemeColors()) {
    Font font;
    font.family = 2; // a sans-serif face
    fonts_.add(font, "fonts");
    fills_.add(Fill{}, "fills");
    fills_.add(Fill{FillPattern::Gray125, {}, {}}, "fills");
    borders_.add(Border{}, "borders");
    styles_.add(CellStyle{}, "cell styles");
    setNamedStyles({});
}

FormatId StyleTable::addNumberFormat(const QString& code) {
    if (auto it = formatIds_.constFind(code); it != formatIds_.constEnd())
        return it.value();
    // The check runs before push_back, so ids stop at 65535.
    if (formats_.size() > 0xFFFF)
        throw WorkbookError("too many number formats");
    formats_.push_back(code);
    formatIds_.insert(code, FormatId(formats_.size() - 1));
    return FormatId(formats_.size() - 1);
}

FontId StyleTable::addFont(const Font& font) {
    return fonts_.add(font, "fonts");
}

FillId StyleTable::addFill(const Fill& fill) {
    return fills_.add(fill, "fills");
}

BorderId StyleTable::addBorder(const Border& border) {
    return borders_.add(border, "borders");
}

static void checkParts(const StyleTable& table, const CellStyle& style) {
    // namedStyle 0 always passes, even while named_ is still empty during construction.
    if (style.numberFormat >= table.numberFormatCount() || style.font >= table.fontCount() ||
        style.fill >= table.fillCount() || style.border >= table.borderCount() ||
        (style.namedStyle != 0 && style.namedStyle >= table.namedStyles().size()))
        throw WorkbookError("A cell style names a format, font, fill, border or style that does not exist");
}

StyleId StyleTable::addStyle(const CellStyle& style) {
    checkParts(*this, style);
    return styles_.add(style, "cell styles");
}

StyleId StyleTable::withNumberFormat(StyleId base, FormatId format) {
    CellStyle s = style(base);
    // The format is unchanged: base is returned when it exists, otherwise 0, since style() fell
    // back to the default style. For example, base 900 outside the table gives 0.
    if (s.numberFormat == format)
        return styles_.contains(base) ? base : 0;
    s.numberFormat = format;
    return addStyle(s);
}

void StyleTable::setDefaultStyle(const CellStyle& style) {
    checkParts(*this, style);
    // Id 0 keeps its number, so every cell of style 0 shows the new look.
    styles_.replace(0, style);
}

void StyleTable::setNamedStyles(std::vector<NamedStyle> styles) {
    if (styles.empty())
        styles.push_back(NamedStyle{QStringLiteral("Normal"), 0, false, style(0)});
    for (NamedStyle& s : styles) {
        // namedStyle is cleared so that a named style never refers into the list being set.
        s.look.namedStyle = 0;
        checkParts(*this, s.look);
    }
    named_ = std::move(styles);
}

void StyleTable::setPalette(const Palette& palette) {
    palette_ = palette;
    // Setting the default palette counts as having no palette of its own.
    ownPalette_ = palette != defaultPalette();
}

void StyleTable::setTheme(const QByteArray& part, const ThemeColors& colors) {
    themePart_ = part;
    themeColors_ = colors;
}

Argb StyleTable::resolveColor(const Color& color, Argb automatic) const {
    return workbook::resolveColor(color, palette_, themeColors_, automatic);
}

} // namespace sabrel::workbook
