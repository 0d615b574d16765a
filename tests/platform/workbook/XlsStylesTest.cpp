// Formatting records of .xls files written by hand, for what the fixtures of other programs do not hold,
// and the limits of what the format can hold when a workbook is saved as .xls.
#include "TestFiles.h"
#include "XlsTestSupport.h"

#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/OleCompound.h"
#include "platform/workbook/XlsFormat.h"
#include "platform/workbook/XlsPalette.h"

#include <QFile>
#include <gmock/gmock.h>

#include <algorithm>
#include <map>

namespace sabrel::workbook {
namespace {

using test::Body;
using test::Records;

// A FONT record: height in twips, options, colour index, weight, underline, then the name.
std::vector<std::uint8_t> font(std::uint16_t twips, std::uint16_t options, std::uint16_t color,
                               std::uint16_t weight, std::uint8_t underline, const char* name,
                               std::uint16_t script = 0) {
    Body b;
    b.u16(twips).u16(options).u16(color).u16(weight).u16(script).u8(underline).u8(2).u8(222).u8(0);
    return b.u8(std::uint8_t(std::strlen(name))).u8(0).latin(name);
}

struct XfFields {
    std::uint16_t font = 0;
    std::uint16_t format = 0;
    std::uint16_t type = 0x0001; // locked cell XF, parent 0
    std::uint8_t align = 0x20;   // bottom
    std::uint8_t rotation = 0;
    std::uint8_t indent = 0;
    std::uint8_t used = 0;
    std::uint32_t sides = 0;
    std::uint32_t more = 0;
    std::uint16_t colors = 0x20C0; // automatic pattern colours
};

std::vector<std::uint8_t> xf(const XfFields& f) {
    return Body()
        .u16(f.font)
        .u16(f.format)
        .u16(f.type)
        .u8(f.align)
        .u8(f.rotation)
        .u8(f.indent)
        .u8(f.used)
        .u32(f.sides)
        .u32(f.more)
        .u16(f.colors);
}

const CellStyle& styleAt(const Workbook& book, int row, int column) {
    return book.style(book.sheet(0).row(row)->cell(column)->style());
}

// Cell formats as Excel reads them: a cell format shows its own parts whatever its "used attribute" flags
// say; it is based on the named style of its parent; fonts skip index 4; an index past the table reads
// as the default; a palette of the file's own and every part of the cell format's fields.
TEST(XlsStyles, HandMadeCellFormatsReadAsMeant) {
    QTemporaryDir dir;
    Records globals;
    globals.add(0x0031, font(200, 0, 0x7FFF, 400, 0, "Arial"));
    for (int i = 0; i < 3; ++i)
        globals.add(0x0031, font(200, 0, 0x7FFF, 400, 0, "Arial"));
    globals.add(0x0031, font(270, 0x0A, 0x0C, 700, 0x22, "Tahoma", 1)); // index 5
    globals.add(0x0031, font(240, 0, 0x40, 400, 0x02, "Angsana New"));  // index 6
    globals.add(0x041E, Body().u16(164).u16(5).u8(0).latin("0.000"));
    globals.add(0x00E0, xf({.type = 0xFFF5}));
    for (int i = 1; i < 15; ++i)
        globals.add(0x00E0, xf({.type = 0xFFF5, .used = 0xF4}));
    globals.add(0x00E0, xf({}));                                                              // 15
    globals.add(0x00E0, xf({.font = 5, .type = 0xFFF5, .more = 1u << 26, .colors = 0x2021})); // 16: a style
    // 17: based on style 16, every flag cleared, and every field set.
    globals.add(0x00E0, xf({.font = 6,
                            .format = 164,
                            .type = 16 << 4 | 1,
                            .align = 0x07 | 0x08 | 0x30,
                            .rotation = 255,
                            .indent = 0x13,
                            .used = 0,
                            .sides = 7 | 2 << 4 | 5 << 8 | 13 << 12 | 12u << 16 | 11u << 23 | 1u << 30,
                            .more = 8 | 9u << 7 | 10u << 14 | 11u << 21 | 10u << 26,
                            .colors = 10 | 64 << 7}));
    globals.add(0x00E0, xf({.font = 4, .format = 3})); // 18: the font index that does not exist
    globals.add(0x0293, Body().u16(0x8000).u8(0).u8(0xFF));
    globals.add(0x0293, Body().u16(16).u16(7).u8(0).latin("Booking"));
    globals.add(0x0293, Body().u16(0x8001).u8(1).u8(1)); // RowLevel_2
    Body palette;
    palette.u16(56);
    for (int i = 8; i < 64; ++i)
        palette.u8(i == 0x21 ? 0x12 : 0).u8(i == 0x21 ? 0x34 : 0).u8(i == 0x21 ? 0x56 : 0).u8(0);
    globals.add(0x0092, palette);
    Records cells;
    for (std::uint16_t column : {0, 1, 2, 3})
        cells.add(0x0201, Body().u16(0).u16(column).u16(std::uint16_t(column == 0   ? 17
                                                                      : column == 1 ? 18
                                                                      : column == 2 ? 999
                                                                                    : 16)));
    const Workbook book = readXls(test::compoundFile(dir, test::oneSheetStream(globals, cells)));
    const StyleTable& t = book.styles();

    EXPECT_EQ(t.defaultFont().name, QStringLiteral("Arial"));
    EXPECT_EQ(t.defaultFont().size, 10);
    ASSERT_EQ(t.namedStyles().size(), 3u);
    EXPECT_EQ(t.namedStyles()[0].name, QStringLiteral("Normal"));
    EXPECT_EQ(t.namedStyles()[1].name, QStringLiteral("Booking"));
    EXPECT_EQ(t.namedStyles()[1].builtInId, -1);
    EXPECT_EQ(t.font(t.namedStyles()[1].look.font).name, QStringLiteral("Tahoma"));
    EXPECT_EQ(t.fill(t.namedStyles()[1].look.fill),
              (Fill{FillPattern::Solid, Color::indexed(0x21), Color::indexed(64)}));
    EXPECT_EQ(t.namedStyles()[2].name, QStringLiteral("RowLevel_2"));
    EXPECT_EQ(t.namedStyles()[2].builtInId, 1);
    EXPECT_TRUE(t.hasOwnPalette());
    EXPECT_EQ(t.resolveColor(Color::indexed(0x21)), 0xFF123456u);

    const CellStyle& full = styleAt(book, 0, 0);
    EXPECT_EQ(full.namedStyle, 1);
    EXPECT_EQ(book.numberFormat(full.numberFormat), QStringLiteral("0.000"));
    const Font& f = t.font(full.font);
    EXPECT_EQ(f.name, QStringLiteral("Angsana New"));
    EXPECT_EQ(f.size, 12);
    EXPECT_EQ(f.underline, Underline::Double);
    EXPECT_EQ(f.color, Color::indexed(64));
    EXPECT_EQ(f.charset, 222);
    EXPECT_EQ(full.alignment,
              (Alignment{HorizontalAlignment::Distributed, VerticalAlignment::Justify, true, true, 3, 255}));
    const Border& b = t.border(full.border);
    EXPECT_EQ(b.left, (BorderLine{BorderStyle::Hair, Color::indexed(12)}));
    EXPECT_EQ(b.right, (BorderLine{BorderStyle::Medium, Color::indexed(11)}));
    EXPECT_EQ(b.top, (BorderLine{BorderStyle::Thick, Color::indexed(8)}));
    EXPECT_EQ(b.bottom, (BorderLine{BorderStyle::SlantDashDot, Color::indexed(9)}));
    EXPECT_EQ(b.diagonal, (BorderLine{BorderStyle::DashDotDot, Color::indexed(10)}));
    EXPECT_TRUE(b.diagonalDown);
    EXPECT_FALSE(b.diagonalUp);
    EXPECT_EQ(t.fill(full.fill), (Fill{FillPattern::DarkTrellis, Color::indexed(10), Color::indexed(64)}));

    const CellStyle& noFont = styleAt(book, 0, 1);
    EXPECT_EQ(noFont.font, 0);
    EXPECT_EQ(book.numberFormat(noFont.numberFormat), QStringLiteral("#,##0"));
    EXPECT_EQ(styleAt(book, 0, 2), t.style(0));   // past the table
    EXPECT_EQ(styleAt(book, 0, 3).namedStyle, 1); // a style XF named by a cell

    const Font& bold = t.font(t.namedStyles()[1].look.font);
    EXPECT_TRUE(bold.bold);
    EXPECT_TRUE(bold.italic);
    EXPECT_TRUE(bold.strike);
    EXPECT_EQ(bold.script, FontScript::Superscript);
    EXPECT_EQ(bold.underline, Underline::DoubleAccounting);
    EXPECT_EQ(bold.size, 13.5);

    testing::expectSameAfterXlsSave(book, dir.filePath(QStringLiteral("copy.xls")));
}

// The layout records: defaults, column ranges cut at the sheet's edge, a column of the default width, row
// entries only where a row differs, merged ranges, and a frozen pane where one is frozen rather than split.
TEST(XlsStyles, HandMadeLayoutReadsAsMeant) {
    QTemporaryDir dir;
    Records globals;
    for (int i = 0; i < 16; ++i)
        globals.add(0x00E0, xf({.type = std::uint16_t(i < 15 ? 0xFFF5 : 1)}));
    globals.add(0x00E0, xf({.align = 0x21})); // 16: left
    const auto sheet = [&](std::uint16_t windowOptions) {
        Records cells;
        cells.add(0x0225, Body().u16(1).u16(300));
        cells.add(0x0055, Body().u16(10));
        cells.add(0x007D, Body().u16(0).u16(0).u16(2560).u16(15).u16(0).u16(0)); // the standard width
        cells.add(0x007D, Body().u16(2).u16(300).u16(4000).u16(16).u16(3).u16(0));
        cells.add(0x007D, Body().u16(400).u16(500).u16(4000).u16(16).u16(3).u16(0)); // past the edge
        cells.add(0x0208, Body().u16(1).u16(0).u16(1).u16(600).u16(0).u16(0).u16(0x01C0).u16(16));
        cells.add(0x0208, Body().u16(2).u16(0).u16(1).u16(300).u16(0).u16(0).u16(0x0100).u16(15));
        cells.add(0x0208, Body().u16(3).u16(0).u16(1).u16(300).u16(0).u16(0).u16(0x0120).u16(15));
        cells.add(0x0208, Body().u16(4).u16(0).u16(1).u16(0x8000 | 200).u16(0).u16(0).u16(0x0100).u16(15));
        cells.add(0x0203, Body().u16(2).u16(0).u16(15).f64(1));
        Body merges;
        merges.u16(4).u16(0).u16(1).u16(0).u16(1); // A1:B2
        merges.u16(5).u16(5).u16(0).u16(999);      // A6 to the last column
        merges.u16(6).u16(6).u16(300).u16(400);    // past the edge
        merges.u16(7).u16(7).u16(2).u16(2);        // one cell
        cells.add(0x00E5, merges);
        cells.add(0x023E, Body().u16(windowOptions).u16(0).u16(0).u32(64).u16(0).u16(0).u32(0));
        cells.add(0x0041, Body().u16(1).u16(2).u16(5).u16(1).u8(0).u8(0));
        cells.add(0x0099, Body().u16(2560));
        return readXls(test::compoundFile(dir, test::oneSheetStream(globals, cells)));
    };
    const Workbook book = sheet(0x02B6 | 0x0008);
    const SheetLayout& l = book.sheet(0).layout();
    EXPECT_EQ(l.defaults.baseColumnWidth, 10);
    EXPECT_EQ(l.defaults.columnWidth, 10.0);
    EXPECT_EQ(l.defaults.rowHeight, 15.0);
    EXPECT_TRUE(l.defaults.customRowHeight);
    ASSERT_EQ(l.columns().size(), 2u);
    EXPECT_EQ(l.columns()[0].width, std::nullopt);
    EXPECT_EQ(l.columns()[1].first, 2);
    EXPECT_EQ(l.columns()[1].last, 255);
    EXPECT_EQ(l.columns()[1].width, 4000 / 256.0);
    EXPECT_TRUE(l.columns()[1].hidden);
    EXPECT_TRUE(l.columns()[1].customWidth);
    const HorizontalAlignment left = HorizontalAlignment::Left;
    EXPECT_EQ(book.style(l.columns()[1].style).alignment.horizontal, left);
    // A cell the run makes takes the style of its column, else of its row.
    EXPECT_EQ(book.style(book.sheet(0).styleForNewCell(9, 7)).alignment.horizontal, left);
    EXPECT_EQ(book.style(book.sheet(0).styleForNewCell(1, 0)).alignment.horizontal, left);
    EXPECT_EQ(book.sheet(0).styleForNewCell(9, 0), 0);

    ASSERT_EQ(l.rows().size(), 2u);
    EXPECT_EQ(l.rows()[0].row, 1);
    EXPECT_EQ(l.rows()[0].height, 30.0);
    EXPECT_TRUE(l.rows()[0].customHeight);
    EXPECT_FALSE(l.rows()[0].hidden);
    EXPECT_TRUE(l.rows()[0].hasStyle);
    EXPECT_EQ(l.rows()[1].row, 3);
    EXPECT_EQ(l.rows()[1].height, std::nullopt);
    EXPECT_TRUE(l.rows()[1].hidden);

    EXPECT_EQ(l.merges, (std::vector<CellRange>{{0, 0, 1, 1}, {5, 0, 5, 255}}));
    EXPECT_EQ(l.frozenPane, (FrozenPane{2, 1, 5, 1}));
    EXPECT_FALSE(sheet(0x02B6).sheet(0).layout().frozenPane.isFrozen()) << "a split that is not frozen";

    testing::expectSameAfterXlsSave(book, dir.filePath(QStringLiteral("copy.xls")));
}

// The palette takes the colours an .xls needs: one it holds keeps its index, a new one goes into a slot
// that nothing uses (a repeated colour's first), and beyond 56 colours the nearest is taken.
TEST(XlsStyles, PaletteTakesNewColoursIntoFreeSlotsThenTheNearest) {
    const Palette& standard = defaultPalette();
    {
        xls::PaletteBuilder p(standard);
        p.want(0xFFFF0000);
        p.want(0xFF123456);
        p.assign();
        EXPECT_EQ(p.indexOf(0xFFFF0000), 10);
        const int slot = p.indexOf(0xFF123456);
        ASSERT_GE(slot, 8);
        EXPECT_EQ(p.palette()[std::size_t(slot - 8)], 0xFF123456u);
        const Argb replaced = standard[std::size_t(slot - 8)];
        EXPECT_TRUE(std::count(standard.begin(), standard.begin() + (slot - 8), replaced) > 0)
            << "a repeated colour's slot goes first";
    }
    {
        // Every slot but one is in use: the first new colour takes it, the second the nearest colour.
        xls::PaletteBuilder p(standard);
        for (int i = 8; i < 64; ++i) {
            if (i != 40)
                p.keep(i);
        }
        p.want(0xFF010203);
        p.want(0xFFFE0101);
        p.assign();
        EXPECT_EQ(p.indexOf(0xFF010203), 40);
        EXPECT_EQ(p.palette()[40 - 8], 0xFF010203u);
        EXPECT_EQ(p.palette()[p.indexOf(0xFFFE0101) - 8], 0xFFFF0000u);
        for (int i = 8; i < 64; ++i) {
            if (i != 40) {
                EXPECT_EQ(p.palette()[std::size_t(i - 8)], standard[std::size_t(i - 8)]) << i;
            }
        }
    }
}

// The records of each type in a saved file's workbook stream.
std::map<std::uint16_t, int> recordCounts(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<std::uint8_t> stream = ole::readWorkbookStream(file.readAll(), path);
    std::map<std::uint16_t, int> counts;
    for (std::size_t at = 0; at + 4 <= stream.size(); at += 4 + biff::u16(&stream[at + 2]))
        ++counts[biff::u16(&stream[at])];
    return counts;
}

// A workbook of more styles, fonts and colours than .xls holds is saved all the same: styles beyond about
// 4,000 take the written style most like them (its number format first), fonts beyond 512 the nearest
// font, colours beyond 56 the nearest colour; and an independent reader reads the file.
TEST(XlsStyles, BeyondTheFormatsLimitsTheNearestIsTaken) {
    Workbook book;
    StyleTable& t = book.styles();
    const FormatId date = book.addNumberFormat(QStringLiteral("d/m/yyyy"));
    Sheet& sheet = book.addSheet(QStringLiteral("S"));
    for (int i = 0; i < 5000; ++i) {
        Font f;
        f.size = 6 + (i % 600) * 0.5;
        f.color = Color::rgb(0xFF000000 | Argb(i % 100) * 0x020301);
        CellStyle s;
        s.font = t.addFont(f);
        s.fill = t.addFill({FillPattern::Solid, Color::rgb(0xFF000000 | Argb(i / 600) * 0x101010), {}});
        s.numberFormat = i % 1000 == 0 || i == 4999 ? date : 0;
        Cell& cell = sheet.createRow(i).createCell(0);
        cell.setNumber(44362);
        cell.setStyle(t.addStyle(s));
    }
    ASSERT_EQ(t.styleCount(), 5001);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.xls"));
    writeXls(book, path);

    const auto counts = recordCounts(path);
    EXPECT_EQ(counts.at(0x00E0), 4050);
    EXPECT_EQ(counts.at(0x0031), 511); // indexes 0-511 but 4
    EXPECT_EQ(counts.at(0x0092), 1);
    const Workbook back = readXls(path);
    const auto formatAt = [&](int row) {
        return back.numberFormat(back.style(back.sheet(0).row(row)->cell(0)->style()).numberFormat);
    };
    EXPECT_EQ(formatAt(4999), QStringLiteral("d/m/yyyy")) << "beyond the limit, the date stays a date";
    EXPECT_EQ(formatAt(4998), QStringLiteral("General"));
    const Font& early = back.styles().font(back.style(back.sheet(0).row(7)->cell(0)->style()).font);
    EXPECT_EQ(early.size, 9.5);
    EXPECT_EQ(back.styles().resolveColor(early.color), 0xFF0E1507u) << "one of the first 56 colours";

    static const char script[] = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sys.stdout.write("%d %d" % (len(book.xf_list), len(book.font_list)))
)";
    EXPECT_EQ(testing::runPython({QStringLiteral("-c"), QString::fromLatin1(script), path}, "xlrd"),
              QByteArray("4050 512"));
}

// Layouts of .xlsx workbooks may run past the 256 columns and 65,536 rows of .xls: what lies past them
// is cut off, and the rest is saved.
TEST(XlsStyles, LayoutPastTheSheetsEdgeIsCutThere) {
    Workbook book;
    Sheet& sheet = book.addSheet(QStringLiteral("S"));
    sheet.createRow(0).createCell(0).setText(QStringLiteral("title"));
    SheetLayout& l = sheet.layout();
    ColumnFormat all;
    all.first = 0;
    all.last = 16383;
    all.width = 12;
    ColumnFormat past;
    past.first = 300;
    past.last = 400;
    past.hidden = true;
    l.setColumns({all, past});
    l.createRow(70000).hidden = true;
    l.createRow(5).hidden = true;
    l.merges = {{0, 0, 0, 16383}, {70000, 0, 70001, 1}, {1, 300, 2, 301}, {2, 0, 80000, 0}};
    l.frozenPane = {3, 300, 3, 300};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edge.xls"));
    writeXls(book, path);

    const Workbook saved = readXls(path);
    const SheetLayout& back = saved.sheet(0).layout();
    ASSERT_EQ(back.columns().size(), 1u);
    EXPECT_EQ(back.columns()[0].last, 255);
    EXPECT_EQ(back.columns()[0].width, 12.0);
    ASSERT_EQ(back.rows().size(), 1u);
    EXPECT_EQ(back.rows()[0].row, 5);
    EXPECT_EQ(back.merges, (std::vector<CellRange>{{0, 0, 0, 255}, {2, 0, 65535, 0}}));
    EXPECT_EQ(back.frozenPane, (FrozenPane{3, 255, 3, 255}));
}

} // namespace
} // namespace sabrel::workbook
