/*
 * Tests the workbook's style model: StyleTable keeps one entry per distinct font, fill, border,
 * number format and cell style, and refuses styles that point outside its tables. A Sheet picks a
 * new cell's style from its column, then its row, then id 0. SheetLayout turns loose column ranges
 * and row entries into a sorted list without overlaps. resolveColor turns RGB, indexed, theme and
 * automatic colours into ARGB, using a palette, theme colours and a fallback for colours it cannot
 * place.
 */
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sabrel::workbook;

// Hundreds of thousands of cells point to a few styles: each distinct value is stored once, and a value
// that differs in any one property is a value of its own.
TEST(StyleTable, EqualValuesAreStoredOnceAndEveryPropertyTells) {
    StyleTable t;
    Font bold;
    bold.bold = true;
    const FontId boldId = t.addFont(bold);
    // Id 0 already holds the default font, as the end of this test shows, so the first font added
    // gets a nonzero id.
    EXPECT_NE(boldId, 0);
    EXPECT_EQ(t.addFont(bold), boldId);

    // The trailing `{}` is the background colour, left empty, so only the pattern and the
    // foreground make this fill.
    const Fill yellow{FillPattern::Solid, Color::rgb(0xFFFFFF00), {}};
    const FillId yellowId = t.addFill(yellow);
    EXPECT_EQ(t.addFill(yellow), yellowId);
    Border thick;
    thick.bottom = {BorderStyle::Thick, Color::indexed(8)};
    const BorderId thickId = t.addBorder(thick);
    EXPECT_EQ(t.addBorder(thick), thickId);

    CellStyle style;
    style.font = boldId;
    style.fill = yellowId;
    style.border = thickId;
    style.numberFormat = t.addNumberFormat(QStringLiteral("d/m/yyyy"));
    const StyleId id = t.addStyle(style);
    // The count is taken after the first addStyle, so an unchanged count after the second add
    // proves the equal style was found and not stored again.
    const int stylesBefore = t.styleCount();
    EXPECT_EQ(t.addStyle(style), id);
    EXPECT_EQ(t.styleCount(), stylesBefore);
    // style(id) must return a value equal to what was added, so the table keeps every field of a
    // CellStyle.
    EXPECT_EQ(t.style(id), style);

    // Each variant differs from `bold` / `style` in one property only.
    const std::vector<std::pair<const char*, std::function<Font(Font)>>> fonts = {
        {"name",
         [](Font f) {
             f.name = QStringLiteral("Arial");
             return f;
         }},
        {"size",
         [](Font f) {
             f.size = 10.5;
             return f;
         }},
        {"italic",
         [](Font f) {
             f.italic = true;
             return f;
         }},
        {"underline",
         [](Font f) {
             f.underline = Underline::DoubleAccounting;
             return f;
         }},
        {"strike",
         [](Font f) {
             f.strike = true;
             return f;
         }},
        {"script",
         [](Font f) {
             f.script = FontScript::Subscript;
             return f;
         }},
        {"colour kind",
         [](Font f) {
             f.color = Color::indexed(0);
             return f;
         }},
        {"theme colour",
         [](Font f) {
             f.color = Color::theme(4);
             return f;
         }},
        {"tint",
         [](Font f) {
             f.color = Color::theme(4, -0.25);
             return f;
         }},
    };
    // Each lambda takes its Font by value and changes that copy, so `bold` stays as it was. Every
    // variant is compared only with `bold` and not with the other variants. Adding the same
    // variant twice must return one id, so the variants are also stored once each.
    for (const auto& [what, change] : fonts) {
        SCOPED_TRACE(what);
        const FontId other = t.addFont(change(bold));
        EXPECT_NE(other, boldId);
        EXPECT_EQ(t.addFont(change(bold)), other);
    }
    // The four id variants set a part to 0, the table's first entry, which differs from the ids
    // `style` was built with. The alignment variants change one field of `alignment` and leave
    // every id alone.
    const std::vector<std::pair<const char*, std::function<CellStyle(CellStyle)>>> styles = {
        {"format",
         [](CellStyle s) {
             s.numberFormat = 0;
             return s;
         }},
        {"font",
         [](CellStyle s) {
             s.font = 0;
             return s;
         }},
        {"fill",
         [](CellStyle s) {
             s.fill = 0;
             return s;
         }},
        {"border",
         [](CellStyle s) {
             s.border = 0;
             return s;
         }},
        {"horizontal",
         [](CellStyle s) {
             s.alignment.horizontal = HorizontalAlignment::Center;
             return s;
         }},
        {"vertical",
         [](CellStyle s) {
             s.alignment.vertical = VerticalAlignment::Top;
             return s;
         }},
        {"wrap",
         [](CellStyle s) {
             s.alignment.wrap = true;
             return s;
         }},
        {"indent",
         [](CellStyle s) {
             s.alignment.indent = 2;
             return s;
         }},
        {"rotation",
         [](CellStyle s) {
             s.alignment.rotation = 255;
             return s;
         }},
    };
    for (const auto& [what, change] : styles) {
        SCOPED_TRACE(what);
        // Only inequality is checked, so these variants may share ids with each other.
        EXPECT_NE(t.addStyle(change(style)), id);
    }
    // A tint of -0 is the tint 0.
    EXPECT_EQ(t.addFill({FillPattern::Solid, Color::rgb(0xFFFFFF00, -0.0), {}}), yellowId);

    // A style naming a part the table lacks is refused.
    CellStyle dangling;
    // fontCount() is one past the highest id in use, so this id names no font yet.
    dangling.font = FontId(t.fontCount());
    EXPECT_THROW(t.addStyle(dangling), WorkbookError);

    // Loaders replace the default font and style in place: cells of style 0 take the new look.
    Font calibri;
    calibri.name = QStringLiteral("Calibri");
    // The default font is replaced in place at id 0 and is not appended as a new entry.
    t.setDefaultFont(calibri);
    EXPECT_EQ(t.defaultFont().name, QStringLiteral("Calibri"));
    // After the swap, an equal font is found at 0 and does not get a fresh id.
    EXPECT_EQ(t.addFont(calibri), 0);
}

// The style a spreadsheet program gives a cell made where none was.
TEST(Sheet, NewCellTakesTheColumnStyleElseTheRowStyleElseTheDefault) {
    Workbook wb;
    Sheet& sheet = wb.addSheet(QStringLiteral("S"));
    CellStyle look;
    look.fill = wb.styles().addFill({FillPattern::Solid, Color::rgb(0xFFFFFF00), {}});
    // The two styles differ only in `wrap`, so they get separate ids and each case can tell which
    // source was chosen.
    const StyleId columnStyle = wb.styles().addStyle(look);
    look.alignment.wrap = true;
    const StyleId rowStyle = wb.styles().addStyle(look);

    ColumnFormat styled;
    styled.first = 2;
    styled.last = 4;
    styled.style = columnStyle;
    ColumnFormat widthOnly;
    widthOnly.first = 6;
    widthOnly.last = 6;
    // Column 6 has a width but no style, so a new cell there falls through to its row.
    widthOnly.width = 30;
    sheet.layout().setColumns({styled, widthOnly});
    RowFormat& formatted = sheet.layout().createRow(9);
    formatted.style = rowStyle;
    // `hasStyle` is what makes the row style count; row 10 below sets `style` without it.
    formatted.hasStyle = true;
    RowFormat& tall = sheet.layout().createRow(10);
    tall.style = rowStyle; // counts only when the row was formatted as a whole
    tall.height = 30;

    struct Case {
        int row, column;
        StyleId expected;
    } cases[] = {
        {0, 3, columnStyle},                   // column C-E
        {9, 3, columnStyle},                   // the column wins over the row
        {9, 0, rowStyle},    {9, 6, rowStyle}, // a column with a width but no style
        {10, 0, 0},          {0, 0, 0},        {0, 5, 0},
    };
    for (const Case& c : cases) {
        // Traces use zero-based indices: column 3 is inside the range 2-4, and column 5 is in the
        // gap between 2-4 and 6.
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        EXPECT_EQ(sheet.styleForNewCell(c.row, c.column), c.expected);
    }
}

TEST(SheetLayout, ColumnRangesAreOrderedWithoutOverlapsAndRowEntriesAreOnePerRow) {
    SheetLayout layout;
    const auto range = [](int first, int last, double width) {
        ColumnFormat c;
        c.first = first;
        c.last = last;
        c.width = width;
        return c;
    };
    // The inputs are unsorted and overlap. Sorted by first column they are 0-4, 3-8, 5-6, 7-6 and
    // 10-12. The expected result keeps 0-4 whole, cuts 3-8 to 5-8 where 0-4 already holds 3-4, and
    // keeps 10-12. Neither width-9 entry survives: 5-6 lies inside 5-8, and 7-6 ends before it
    // starts.
    layout.setColumns({range(10, 12, 3), range(0, 4, 1), range(3, 8, 2), range(5, 6, 9), range(7, 6, 9)});
    std::vector<std::tuple<int, int, double>> got;
    for (const ColumnFormat& c : layout.columns())
        got.emplace_back(c.first, c.last, *c.width);
    EXPECT_EQ(got, (std::vector<std::tuple<int, int, double>>{{0, 4, 1}, {5, 8, 2}, {10, 12, 3}}));
    // Column 8 is the last column of the trimmed 5-8 range. Column 9 is in the gap before 10, and
    // column 13 is past the last range, so both return null.
    ASSERT_NE(layout.column(8), nullptr);
    EXPECT_EQ(*layout.column(8)->width, 2);
    EXPECT_EQ(layout.column(9), nullptr);
    EXPECT_EQ(layout.column(13), nullptr);

    std::vector<RowFormat> rows(3);
    rows[0].row = 7;
    rows[1].row = 2;
    rows[2].row = 7;
    rows[2].hidden = true;
    // Row 7 appears twice and row 2 comes after it in the input. The result is sorted by row with
    // one entry per row.
    layout.setRows(rows);
    ASSERT_EQ(layout.rows().size(), 2u);
    EXPECT_EQ(layout.rows()[0].row, 2);
    EXPECT_TRUE(layout.row(7)->hidden); // the last entry for a row stays
    // createRow on a row that already has an entry returns that entry and adds nothing.
    EXPECT_EQ(&layout.createRow(7), layout.row(7));
    // The new row 5 is inserted between rows 2 and 7, so the list stays sorted.
    layout.createRow(5).hidden = true;
    EXPECT_EQ(layout.rows()[1].row, 5);
}

// The RGB values are what spreadsheet programs show for these colours in their colour pickers.
TEST(Color, ResolvesToTheRgbSpreadsheetProgramsShow) {
    Palette own = defaultPalette();
    // Palette slot 0 belongs to colour index 8, so index 10 is slot 2. Indices below 8 are fixed:
    // indexed(2) with `own` still gives red.
    own[10 - 8] = 0xFF123456;
    ThemeColors theme = defaultThemeColors();
    // Automatic, none, the .xls automatic index 0x7FFF and a theme index past the scheme all
    // resolve to this value, and not to a colour of their own.
    const Argb automatic = 0xFF010203;
    struct Case {
        const char* what;
        Color color;
        bool ownPalette;
        Argb expected;
    } cases[] = {
        {"RGB, alpha ignored", Color::rgb(0x00FF0000), false, 0xFFFF0000},
        {"fixed index", Color::indexed(2), true, 0xFFFF0000},
        {"palette index", Color::indexed(10), false, 0xFFFF0000},
        {"the workbook's palette", Color::indexed(10), true, 0xFF123456},
        {"last palette index", Color::indexed(63), false, 0xFF333333},
        {"system foreground", Color::indexed(kSystemForeground), false, 0xFF000000},
        {"system background", Color::indexed(kSystemBackground), false, 0xFFFFFFFF},
        {"automatic index of .xls files", Color::indexed(0x7FFF), false, automatic},
        {"automatic", Color::automatic(), false, automatic},
        {"none", Color{}, false, automatic},
        {"theme 0 is light 1", Color::theme(0), false, 0xFFFFFFFF},
        {"theme 1 is dark 1", Color::theme(1), false, 0xFF000000},
        {"theme 3 is dark 2", Color::theme(3), false, 0xFF1F497D},
        {"accent 1", Color::theme(4), false, 0xFF4F81BD},
        {"accent 1 lighter 60%", Color::theme(4, 0.5999938962981048), false, 0xFFB8CCE4},
        {"accent 1 darker 25%", Color::theme(4, -0.249977111117893), false, 0xFF366092},
        {"white darker 15%", Color::theme(0, -0.14999847407452621), false, 0xFFD9D9D9},
        {"accent 3 darker 50%", Color::theme(6, -0.499984740745262), false, 0xFF4F6228},
        {"tint on RGB", Color::rgb(0xFF4F81BD, 0.5999938962981048), false, 0xFFB8CCE4},
        {"theme index beyond the scheme", Color::theme(12), false, automatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On failure the actual value is printed again in hex so it can be read against the
        // expected ARGB.
        EXPECT_EQ(resolveColor(c.color, c.ownPalette ? own : defaultPalette(), theme, automatic), c.expected)
            << std::hex << resolveColor(c.color, c.ownPalette ? own : defaultPalette(), theme, automatic);
    }
}
