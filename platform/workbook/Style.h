#pragma once
// Cell styles: what a cell looks like, shared by every cell that looks the same.
//
// A workbook keeps one StyleTable. Number formats, fonts, fills and borders are tables of their own, each
// entry stored once; a cell style names one entry of each and adds its alignment; cells hold the id of
// their style. Adding a value equal to one in the table gives the existing id. Style 0 is the workbook's
// default style and font 0 its default font (that of the "Normal" style, the unit of column widths).
//
// The enumerations follow the order of the binary format's codes, so that a code converts to its value.

#include "platform/workbook/Color.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sabrel::workbook {

// Index into the number format table; 0 is "General".
using FormatId = std::uint16_t;
using FontId = std::uint16_t;
using FillId = std::uint16_t;
using BorderId = std::uint16_t;
// Index into the cell style table; 0 is the default style.
using StyleId = std::uint16_t;

enum class Underline : std::uint8_t { None, Single, Double, SingleAccounting, DoubleAccounting };
enum class FontScript : std::uint8_t { Baseline, Superscript, Subscript };
enum class FontScheme : std::uint8_t { None, Major, Minor };

// A font that a file gives without a name or a size (empty, 0) takes those of the default font.
struct Font {
    QString name = QStringLiteral("Tahoma");
    double size = 11; // points
    bool bold = false;
    bool italic = false;
    bool strike = false;
    Underline underline = Underline::None;
    FontScript script = FontScript::Baseline;
    Color color; // None or Auto: the window text colour
    // Kept only to write them back: font family class (0: not given), character set (-1: not given), and
    // whether the font follows the theme's heading or body font.
    std::uint8_t family = 0;
    std::int16_t charset = -1;
    FontScheme scheme = FontScheme::None;

    bool operator==(const Font&) const = default;
};

enum class FillPattern : std::uint8_t {
    None,
    Solid,
    MediumGray,
    DarkGray,
    LightGray,
    DarkHorizontal,
    DarkVertical,
    DarkDown,
    DarkUp,
    DarkGrid,
    DarkTrellis,
    LightHorizontal,
    LightVertical,
    LightDown,
    LightUp,
    LightGrid,
    LightTrellis,
    Gray125,
    Gray0625,
};

struct Fill {
    FillPattern pattern = FillPattern::None;
    Color foreground; // the pattern's colour; the whole cell's colour for Solid
    Color background; // behind the pattern

    bool operator==(const Fill&) const = default;
};

enum class BorderStyle : std::uint8_t {
    None,
    Thin,
    Medium,
    Dashed,
    Dotted,
    Thick,
    Double,
    Hair,
    MediumDashed,
    DashDot,
    MediumDashDot,
    DashDotDot,
    MediumDashDotDot,
    SlantDashDot,
};

struct BorderLine {
    BorderStyle style = BorderStyle::None;
    Color color; // None or Auto: the window text colour

    bool operator==(const BorderLine&) const = default;
};

struct Border {
    BorderLine left, right, top, bottom;
    BorderLine diagonal;       // drawn as the flags below say
    bool diagonalUp = false;   // from bottom left to top right
    bool diagonalDown = false; // from top left to bottom right

    bool operator==(const Border&) const = default;
};

enum class HorizontalAlignment : std::uint8_t {
    General, // text left, numbers right
    Left,
    Center,
    Right,
    Fill,
    Justify,
    CenterContinuous, // centred across the empty cells to the right
    Distributed,
};

enum class VerticalAlignment : std::uint8_t { Top, Center, Bottom, Justify, Distributed };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::General;
    VerticalAlignment vertical = VerticalAlignment::Bottom;
    bool wrap = false;
    bool shrinkToFit = false;
    std::uint8_t indent = 0; // levels of about three characters' width
    // Degrees: 0-90 upwards, 91-180 downwards (90 + degrees below the line); 255 letters stacked.
    std::uint8_t rotation = 0;

    bool operator==(const Alignment&) const = default;
};

struct CellStyle {
    FormatId numberFormat = 0;
    FontId font = 0;
    FillId fill = 0;
    BorderId border = 0;
    Alignment alignment;
    std::uint16_t namedStyle = 0; // the named style this one is based on (index into namedStyles())

    bool operator==(const CellStyle&) const = default;
};

// A style the user can pick by name ("Normal", "Heading 1", a style of their own).
struct NamedStyle {
    QString name;
    int builtInId = -1; // the spreadsheet program's number for its own styles (0 "Normal"); -1 for others
    bool hidden = false;
    CellStyle look; // its namedStyle is not used

    bool operator==(const NamedStyle&) const = default;
};

std::size_t hashValue(const Font& font);
std::size_t hashValue(const Fill& fill);
std::size_t hashValue(const Border& border);
std::size_t hashValue(const CellStyle& style);

// A table of values, each stored once, with 16-bit ids.
template <typename T> class InternTable {
public:
    static constexpr std::size_t kMaxSize = 0x10000;

    // The id of an equal value, or of `value` added; throws WorkbookError when the table is full.
    std::uint16_t add(const T& value, const char* what);
    // Replaces the value of an existing id; equal values elsewhere in the table keep their ids.
    void replace(std::uint16_t id, const T& value);
    const T& at(std::uint16_t id) const { return items_.at(id); }
    bool contains(std::size_t id) const { return id < items_.size(); }
    int size() const { return int(items_.size()); }
    const std::vector<T>& items() const { return items_; }

private:
    std::vector<T> items_;
    std::unordered_multimap<std::size_t, std::uint16_t> index_;
};

class StyleTable {
public:
    // General, the default font (Tahoma 11), the fills "none" and "gray125" (0 and 1, which .xlsx files
    // reserve), no border, the default style and the named style "Normal".
    StyleTable();

    FormatId addNumberFormat(const QString& code);
    const QString& numberFormat(FormatId id) const { return formats_.at(id); }
    int numberFormatCount() const { return int(formats_.size()); }

    // Each add returns the id of an equal entry when there is one; it throws WorkbookError when the table
    // already holds 65,536 entries, and addStyle also when the style names an entry that does not exist.
    FontId addFont(const Font& font);
    FillId addFill(const Fill& fill);
    BorderId addBorder(const Border& border);
    StyleId addStyle(const CellStyle& style);

    const Font& font(FontId id) const { return fonts_.at(id); }
    const Fill& fill(FillId id) const { return fills_.at(id); }
    const Border& border(BorderId id) const { return borders_.at(id); }
    // The style of that id; the default style for an id outside the table. Inline: writers and the view
    // ask it for every cell.
    const CellStyle& style(StyleId id) const {
        const auto& all = styles_.items();
        return id < all.size() ? all[id] : all[0];
    }
    int fontCount() const { return fonts_.size(); }
    int fillCount() const { return fills_.size(); }
    int borderCount() const { return borders_.size(); }
    int styleCount() const { return styles_.size(); }

    // The style `base` with another number format (added when new).
    StyleId withNumberFormat(StyleId base, FormatId format);

    // Loaders set the file's default font and default style in place of ours; cells of style 0 take the
    // new look.
    void setDefaultFont(const Font& font) { fonts_.replace(0, font); }
    void setDefaultStyle(const CellStyle& style);
    const Font& defaultFont() const { return font(0); }

    // Never empty; the first is the one that unstyled cells are based on ("Normal").
    const std::vector<NamedStyle>& namedStyles() const { return named_; }
    // Keeps the list; an empty one gives back "Normal" with the default style's look.
    void setNamedStyles(std::vector<NamedStyle> styles);

    // The colours of palette indexes 8-63: the default palette, or the workbook's own.
    const Palette& palette() const { return palette_; }
    bool hasOwnPalette() const { return ownPalette_; }
    void setPalette(const Palette& palette);

    // The theme part as the file held it (empty: none) and its colour scheme (the default Office theme's
    // colours when the workbook has no theme).
    const QByteArray& themePart() const { return themePart_; }
    const ThemeColors& themeColors() const { return themeColors_; }
    void setTheme(const QByteArray& part, const ThemeColors& colors);

    // The RGB a colour of this workbook stands for (see resolveColor in Color.h).
    Argb resolveColor(const Color& color, Argb automatic = 0xFF000000) const;

private:
    std::vector<QString> formats_;
    QHash<QString, FormatId> formatIds_;
    InternTable<Font> fonts_;
    InternTable<Fill> fills_;
    InternTable<Border> borders_;
    InternTable<CellStyle> styles_;
    std::vector<NamedStyle> named_;
    Palette palette_;
    ThemeColors themeColors_;
    QByteArray themePart_;
    bool ownPalette_ = false;
};

} // namespace sabrel::workbook
