#pragma once
// Cell formatting in the globals of an .xls workbook: number formats (FORMAT), fonts (FONT), cell formats
// (XF: cell XFs, and style XFs that the named styles of STYLE records point to) and the palette (PALETTE).
// Internal to the .xls reader and writer.
//
// A cell XF holds its whole look; it names its named style as its parent. Its "used attribute" flags say
// which parts differ from the parent's, but spreadsheet programs show a cell XF's own parts whatever the
// flags say, so the reader takes them as they are and the writer sets the flags where the parts differ.

#include "platform/workbook/BiffBuffer.h"
#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsPalette.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sabrel::workbook::xls {

// The largest number of XF records a workbook may hold (Excel's limit of about 4,000 cell formats and the
// style formats), and of FONT records (512 fonts a workbook).
constexpr int kMaxXfs = 4050;
constexpr int kMaxFonts = 512;

// Gathers the formatting records of the globals, then turns the cell formats that cells use into styles
// of the workbook's table, each once. What it holds and what it adds to the table is charged to the budget.
class StyleReader {
public:
    StyleReader(StyleTable& table, MemoryBudget& budget, biff::Version version)
        : table_(table), budget_(budget), version_(version) {}

    void format(std::uint16_t id, QString code);
    void font(const biff::RecordView& r, QString name);
    void xf(const biff::RecordView& r);
    // `name`: a user-defined style's name (read by the caller, in the workbook's text form); ignored for a
    // built-in one.
    void style(const biff::RecordView& r, QString name);
    void palette(const biff::RecordView& r);
    // Once the globals are read: the palette, the default font, the named styles and the default style.
    void finish();

    // The style of cell format `xf`: the default style for an index the file does not have.
    StyleId styleOf(std::uint16_t xf);

private:
    struct StyleEntry {
        std::uint16_t xf;
        int builtInId; // -1: user-defined
        std::uint8_t level;
        QString name;
    };

    FormatId formatId(std::uint16_t id);
    FontId fontId(std::uint16_t index);
    // The look of an XF; the named style is left for the caller.
    CellStyle look(std::size_t xf);
    void charge(int countBefore, int countAfter);

    StyleTable& table_;
    MemoryBudget& budget_;
    biff::Version version_;
    std::unordered_map<std::uint16_t, QString> formats_;
    std::vector<Font> fonts_;
    std::vector<std::optional<FontId>> fontIds_;
    std::vector<std::array<std::uint8_t, 20>> xfs_;
    std::vector<std::optional<StyleId>> styleIds_;
    std::vector<StyleEntry> styles_;
    std::vector<int> namedOfXf_; // the named style of each style XF, -1 for others
    Palette palette_ = defaultPalette();
};

// Chooses the records for the styles that a workbook's cells, rows and columns use: one XF per style (the
// nearest written one for styles beyond kMaxXfs), the fonts (the nearest beyond kMaxFonts), the number
// formats and the palette (RGB and theme colours put into it, the nearest beyond its 56 colours).
class StyleWriter {
public:
    explicit StyleWriter(const Workbook& book);

    // Called for every style in use, before finish.
    void use(StyleId style) {
        if (style >= used_.size())
            style = 0;
        if (!used_[style]) {
            used_[style] = true;
            order_.push_back(style);
        }
    }
    // Throws WorkbookError for a number format longer than the format holds.
    void finish();
    // FONT, FORMAT, XF, STYLE and PALETTE records.
    void write(biff::Buffer& out) const;
    // The XF of a style; the default cell XF for one outside the table.
    std::uint16_t xfOf(StyleId style) const {
        return style < xfOfStyle_.size() ? xfOfStyle_[style] : biff::kFirstCellXf - 1;
    }

private:
    struct XfEntry {
        CellStyle look;
        std::uint16_t parent; // XF index of the named style; 0xFFFF for a style XF
        std::uint8_t used;    // the "used attribute" flags
    };

    void assignXfs();
    void assignFonts();
    void assignFormats();
    void assignColors();
    std::uint16_t colorIndex(const Color& color, std::uint16_t automatic, std::uint16_t max) const;
    void writeFont(biff::Buffer& out, const workbook::Font& font) const;
    void writeXf(biff::Buffer& out, const XfEntry& xf) const;

    const StyleTable& table_;
    std::vector<bool> used_;
    std::vector<StyleId> order_;
    std::vector<std::uint16_t> xfOfStyle_;
    std::vector<XfEntry> xfs_;             // every XF record, in order
    std::vector<std::uint16_t> namedXf_;   // the style XF of each named style (0: none of its own)
    std::vector<std::uint16_t> fontIndex_; // the FONT index of each font of the table
    std::vector<FontId> fonts_;            // the fonts written from index 5 on
    std::vector<std::uint16_t> formatId_;  // the FORMAT id of each number format of the table
    std::vector<FormatId> formats_;        // the formats written from id 164 on
    PaletteBuilder palette_;
};

} // namespace sabrel::workbook::xls
