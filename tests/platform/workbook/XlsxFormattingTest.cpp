// Formatting in .xlsx files: what another program wrote reads into the model, and a saved copy looks the
// same, both to us and to openpyxl, an independent reader.
#include "TestFiles.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/XlsxFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include <gtest/gtest.h>

using namespace sabrel::workbook;
using namespace sabrel::workbook::testing;

namespace {

// The path is joined at compile time from the XLSX_FIXTURES macro, so the fixture is found
// wherever the build places it, whatever the working directory; both tests below read this one
// file.
const QString kFixture = QStringLiteral(XLSX_FIXTURES "/formatted.xlsx");

// Turns a colour into short text so that cases compare plain strings. None and Auto return at once
// and never show a tint. An RGB value prints as uppercase hex with no padding, so 0xFF1F4E78
// becomes "rgb FF1F4E78".
std::string describe(const Color& c) {
    std::string s;
    switch (c.kind) {
    case Color::Kind::None:
        return "none";
    case Color::Kind::Auto:
        return "auto";
    case Color::Kind::Rgb:
        s = "rgb " + QString::number(c.value, 16).toUpper().toStdString();
        break;
    case Color::Kind::Indexed:
        s = "indexed " + std::to_string(c.value);
        break;
    case Color::Kind::Theme:
        s = "theme " + std::to_string(c.value);
        break;
    }
    // The tint is added only when nonzero. It uses 17 significant digits so that a double prints
    // exactly, as in "theme 4 tint 0.59999389629810485"; fewer digits could hide a tint changed by
    // a save.
    return c.tint == 0 ? s : s + " tint " + QString::number(c.tint, 'g', 17).toStdString();
}

// The model's view of one cell's style, as short texts.
struct Look {
    // Both members are references, so a Look is valid only while the workbook it came from lives;
    // each test keeps its Workbook for the whole test.
    const Workbook& wb;
    const CellStyle& style;

    // An empty font name still leaves its separating space, so a font with no name or size of its
    // own reads " 0 italic rgb FFFF0000".
    std::string font() const {
        const Font& f = wb.styles().font(style.font);
        return f.name.toStdString() + " " + QString::number(f.size).toStdString() + (f.bold ? " bold" : "") +
               (f.italic ? " italic" : "") + " " + describe(f.color);
    }
    std::string fill() const {
        // The pattern prints as its enum's integer, so expected texts hold numbers rather than
        // pattern names.
        const Fill& f = wb.styles().fill(style.fill);
        return std::to_string(int(f.pattern)) + " " + describe(f.foreground) + " / " + describe(f.background);
    }
    std::string bottom() const {
        // Only the bottom line of the border is described; the hand-made test checks left and
        // diagonal lines field by field instead.
        const BorderLine& b = wb.styles().border(style.border).bottom;
        return std::to_string(int(b.style)) + " " + describe(b.color);
    }
    std::string alignment() const {
        const Alignment& a = style.alignment;
        // Horizontal and vertical alignment print as enum integers, so "h2 v1" names the
        // enumerators by position, not by their spelling in the file.
        return "h" + std::to_string(int(a.horizontal)) + " v" + std::to_string(int(a.vertical)) +
               (a.wrap ? " wrap" : "") + " indent " + std::to_string(a.indent) + " rotation " +
               std::to_string(a.rotation);
    }
};

Look lookAt(const Workbook& wb, int row, int column) {
    // A missing row or a missing cell both give nullptr here, so one check covers both.
    const Cell* cell = wb.sheet(0).row(row) ? wb.sheet(0).row(row)->cell(column) : nullptr;
    EXPECT_NE(cell, nullptr) << row << "," << column;
    // On a missing cell the failure is recorded and style 0 is used. The case then compares the
    // default style's text instead of crashing, and the trace names it.
    return {wb, wb.style(cell ? cell->style() : 0)};
}

// What openpyxl sees: "Sheet!A1.font.b"-like keys to texts (describe_formatting.py). A file it cannot read
// fails the test with its message.
std::map<std::string, std::string> openpyxlView(const QString& path) {
    // The script prints one JSON object whose keys look like "Sheet!A1.font.b" and whose values
    // are texts.
    const QByteArray out = runPython({QStringLiteral(DESCRIBE_SCRIPT), path}, "openpyxl");
    std::map<std::string, std::string> view;
    // If the output is not a JSON object, Qt gives an empty object, so the view is empty and every
    // later lookup reports "<missing>".
    const QJsonObject object = QJsonDocument::fromJson(out).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        view[it.key().toStdString()] = it.value().toString().toStdString();
    return view;
}

} // namespace

// The fixture was made by openpyxl (fixtures/xlsx/make_openpyxl.py).
TEST(XlsxFormatting, FileOfAnotherProgramReadsIntoTheModel) {
    const Workbook wb = readXlsx(kFixture);
    const Sheet& sheet = wb.sheet(0);
    const SheetLayout& layout = sheet.layout();
    const auto columns = [&] {
        std::string s;
        for (const ColumnFormat& c : layout.columns())
            s += std::to_string(c.first) + "-" + std::to_string(c.last) + " " +
                 QString::number(c.width.value_or(-1)).toStdString() + (c.customWidth ? " custom" : "") +
                 (c.hidden ? " hidden" : "") + "; ";
        return s;
    };
    const auto rows = [&] {
        std::string s;
        for (const RowFormat& r : layout.rows())
            s += std::to_string(r.row) + " " + QString::number(r.height.value_or(-1)).toStdString() +
                 (r.customHeight ? " custom" : "") + (r.hidden ? " hidden" : "") + "; ";
        return s;
    };
    // The date goes through cellText, so the case checks the applied number format as well as the
    // stored number.
    const auto dateText = [&] { return cellText(wb, *sheet.row(2)->cell(1)).toStdString(); };
    const auto tinted = [&] {
        const Fill& f = wb.styles().fill(lookAt(wb, 3, 3).style.fill);
        // resolveColor applies the theme colour and the tint, giving the ARGB value a screen would
        // show for the tinted fill.
        return QString::number(wb.styles().resolveColor(f.foreground), 16).toUpper().toStdString();
    };
    struct Case {
        const char* what;
        // Each actual value is a function, so the lookup, and any failure inside lookAt, runs
        // under that case's SCOPED_TRACE.
        std::function<std::string()> actual;
        std::string expected;
    } cases[] = {
        {"title font", [&] { return lookAt(wb, 0, 0).font(); }, "Tahoma 14 bold none"},
        {"title centred", [&] { return lookAt(wb, 0, 0).alignment(); }, "h2 v1 indent 0 rotation 0"},
        {"header font", [&] { return lookAt(wb, 1, 4).font(); }, "Tahoma 11 bold rgb FFFFFFFF"},
        {"header fill", [&] { return lookAt(wb, 1, 4).fill(); }, "1 rgb FF1F4E78 / none"},
        {"header border", [&] { return lookAt(wb, 1, 0).bottom(); }, "5 rgb FF000000"},
        {"italic red, no name or size of its own", [&] { return lookAt(wb, 3, 1).font(); },
         " 0 italic rgb FFFF0000"},
        {"yellow fill", [&] { return lookAt(wb, 3, 2).fill(); }, "1 rgb FFFFFF00 / none"},
        {"theme colour with tint", [&] { return lookAt(wb, 3, 3).fill(); },
         "1 theme 4 tint 0.59999389629810485 / none"},
        {"that colour on screen", tinted, "FFB8CCE4"},
        {"date format", dateText, "15/6/2564"},
        {"wrapped at the top", [&] { return lookAt(wb, 4, 0).alignment(); },
         "h0 v0 wrap indent 0 rotation 0"},
        {"indented", [&] { return lookAt(wb, 4, 1).alignment(); }, "h1 v2 indent 2 rotation 0"},
        {"centred", [&] { return lookAt(wb, 4, 2).alignment(); }, "h2 v1 indent 0 rotation 0"},
        {"turned", [&] { return lookAt(wb, 4, 3).alignment(); }, "h0 v2 indent 0 rotation 45"},
        {"unformatted cell", [&] { return lookAt(wb, 2, 0).font(); }, "Calibri 11 theme 1"},
        {"columns", columns, "0-0 18 custom; 4-4 30 custom; 5-5 13 custom hidden; "},
        {"rows", rows, "0 30 custom; 4 40 custom; 5 -1 hidden; "},
        {"merged title",
         [&] {
             // The count comes first in the text, so an extra or missing merge shows even when the
             // first range is right.
             return std::to_string(layout.merges.size()) + " " + std::to_string(layout.merges[0].lastColumn);
         },
         "1 4"},
        {"frozen header",
         [&] {
             const FrozenPane& p = layout.frozenPane;
             return std::to_string(p.rows) + " " + std::to_string(p.columns) + " " + std::to_string(p.topRow);
         },
         "2 0 2"},
        {"default row height", [&] { return QString::number(*layout.defaults.rowHeight).toStdString(); },
         "15"},
        {"theme part kept", [&] { return std::to_string(!wb.styles().themePart().isEmpty()); }, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual(), c.expected);
    }
    // The default font and the count of named styles are checked outside the table because they
    // are not per-cell texts.
    EXPECT_EQ(wb.styles().defaultFont().name, QStringLiteral("Calibri"));
    EXPECT_EQ(wb.styles().namedStyles().size(), 1u);
}

// A copy saved by us shows openpyxl every value and property the original showed it, and reads back into
// the same model.
TEST(XlsxFormatting, SavedCopyLooksTheSameToAnotherReaderAndToUs) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.xlsx"));
    const Workbook original = readXlsx(kFixture);
    writeXlsx(original, copy);
    const Workbook again = readXlsx(copy);
    // expectSameWorkbook and expectSameLook compare values and formatting as our reader sees them;
    // openpyxl below gives a second, independent view.
    expectSameWorkbook(original, again);
    expectSameLook(original, again);

    // Both views come from openpyxl, so a fault in our reader cannot hide the same fault in our
    // writer.
    const auto before = openpyxlView(kFixture);
    const auto after = openpyxlView(copy);
    // Every key openpyxl saw in the original must appear in the copy with the same text; an absent
    // key compares as "<missing>", which names it in the failure.
    for (const auto& [key, value] : before) {
        const auto found = after.find(key);
        EXPECT_EQ(found == after.end() ? "<missing>" : found->second, value) << key;
    }
    // The reverse check: the copy may add no key. Together the two loops demand equal maps while
    // reporting key by key.
    for (const auto& [key, value] : after)
        EXPECT_TRUE(before.count(key)) << "new in the copy: " << key << " = " << value;

    // The properties the fixture was made to show, as openpyxl reads them from the copy.
    const std::pair<const char*, const char*> expected[] = {
        {"Bookings!A2.font", "Tahoma 11.0"},
        {"Bookings!A2.font.b", "True"},
        {"Bookings!A2.font.color", "rgb:FFFFFFFF"},
        {"Bookings!A2.fill", "solid fg rgb:FF1F4E78 bg rgb:00000000"},
        {"Bookings!E2.border.bottom", "thick rgb:FF000000"},
        {"Bookings!B4.font.i", "True"},
        {"Bookings!B4.font.color", "rgb:FFFF0000"},
        {"Bookings!C4.fill", "solid fg rgb:FFFFFF00 bg rgb:00000000"},
        {"Bookings!D4.fill", "solid fg theme:4 tint 0.599994 bg rgb:00000000"},
        {"Bookings!B3.format", "d/m/yyyy"},
        {"Bookings!A5.wrap", "True"},
        {"Bookings!B5.align", "left None"},
        {"Bookings!B5.indent", "2.0"},
        {"Bookings!C5.align", "center center"},
        {"Bookings!D5.rotation", "45"},
        {"Bookings!merged", "A1:E1"},
        {"Bookings!freeze", "A3"},
        {"Bookings!col A", "1-1 width 18.0 custom"},
        {"Bookings!col E", "5-5 width 30.0 custom"},
        {"Bookings!col F", "6-6 width 13.0 custom hidden"},
        {"Bookings!row 1", "height 30.0 custom"},
        {"Bookings!row 5", "height 40.0 custom"},
        {"Bookings!row 6", "height None hidden"},
    };
    // These values are pinned as well, so a change that alters the fixture and the copy alike is
    // still caught.
    for (const auto& [key, value] : expected) {
        const auto found = after.find(key);
        EXPECT_EQ(found == after.end() ? "<missing>" : found->second, value) << key;
    }
    EXPECT_EQ(after.at("theme"), before.at("theme"));
    // Equal themes alone would pass if both lacked one, so the copy must also show a theme.
    EXPECT_NE(after.at("theme"), "none");
}

// What the fixture lacks, in a styles part written by hand: a palette of the file's own, a named style
// that cells are based on, parts listed after the cell formats that use them, ids that point nowhere, and
// layout entries that are not kept (a split that is not frozen, a one-cell merge, overlapping columns, a
// row of the default height).
TEST(XlsxFormatting, HandMadeStylesAndLayoutReadAsMeantAndSurviveASave) {
    // 64 entries, all alike but index 10, so resolving indexed colour 10 proves the file's own
    // palette is used. The test expects alpha FF though the entry is written as 00123456.
    std::string palette = "<colors><indexedColors>";
    for (int i = 0; i < 64; ++i)
        palette += i == 10 ? "<rgbColor rgb=\"00123456\"/>" : "<rgbColor rgb=\"FF000000\"/>";
    palette += "</indexedColors></colors>";
    // The cell formats come before the fonts, fills and borders they use. Cell format 2 names
    // font, fill and border 9 and named style 7, none of which exist. Named styles are listed
    // Heading 1 first.
    const std::string styles =
        "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"1\"/></cellStyleXfs>"
        "<cellXfs count=\"4\"><xf/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"1\"/>"
        "<xf numFmtId=\"3\" fontId=\"9\" fillId=\"9\" borderId=\"9\" xfId=\"7\"/>"
        "<xf fontId=\"1\" fillId=\"3\"><alignment horizontal=\"distributed\" textRotation=\"255\" "
        "shrinkToFit=\"1\"/></xf></cellXfs>"
        "<cellStyles count=\"2\"><cellStyle name=\"Heading 1\" xfId=\"1\" builtinId=\"16\"/>"
        "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
        "<dxfs count=\"1\"><dxf><font><b/></font><fill><patternFill "
        "patternType=\"solid\"/></fill></dxf></dxfs>"
        "<fonts count=\"2\"><font><sz val=\"10\"/><name val=\"Arial\"/></font>"
        "<font><u val=\"double\"/><strike/><vertAlign val=\"superscript\"/><sz val=\"13.5\"/>"
        "<color indexed=\"10\"/><name val=\"Arial\"/></font></fonts>"
        "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"darkTrellis\"><fgColor auto=\"1\"/><bgColor indexed=\"64\"/>"
        "</patternFill></fill>"
        "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color rgb=\"FFFF0000\"/></stop>"
        "</gradientFill></fill></fills>"
        "<borders count=\"2\"><border/><border diagonalDown=\"1\"><left style=\"hair\"/>"
        "<diagonal style=\"dashDotDot\"><color theme=\"5\" tint=\"-0.5\"/></diagonal></border></borders>" +
        palette;
    // The closing and reopening tags place mergeCells outside the sheet data. "B2" is a one-cell
    // merge; "C3:B2" is written corner-reversed. D1 uses format 99, beyond the four listed.
    const std::string sheet =
        "</sheetData><mergeCells><mergeCell ref=\"B2\"/><mergeCell ref=\"C3:B2\"/></mergeCells><sheetData>"
        "<row r=\"1\" ht=\"15\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"2\"><v>2</v></c>"
        "<c r=\"C1\" s=\"3\"><v>3</v></c><c r=\"D1\" s=\"99\"><v>4</v></c></row>"
        "<row r=\"2\" ht=\"20\" s=\"1\" customFormat=\"1\"/>";
    // The pane has splits but no frozen state. The two column ranges overlap on B and C.
    const std::string before =
        "<sheetViews><sheetView><pane xSplit=\"2000\" ySplit=\"1000\"/></sheetView>"
        "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
        "<cols><col min=\"1\" max=\"3\" width=\"5\"/><col min=\"2\" max=\"4\" hidden=\"1\"/>"
        "</cols>";
    Parts parts = withStyles(oneSheet(sheet), styles);
    for (auto& [name, content] : parts) {
        if (name == "xl/worksheets/sheet1.xml")
            content.insert(content.find("<sheetData>"), before);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hand.xlsx"));
    writeZip(path, parts);
    const Workbook wb = readXlsx(path);
    const StyleTable& t = wb.styles();
    const Sheet& s = wb.sheet(0);

    ASSERT_EQ(t.namedStyles().size(), 2u);
    // Named styles are expected in xfId order, so Normal (xfId 0) is first though the file lists
    // it second.
    EXPECT_EQ(t.namedStyles()[0].name, QStringLiteral("Normal"));
    EXPECT_EQ(t.namedStyles()[1].name, QStringLiteral("Heading 1"));
    EXPECT_EQ(t.namedStyles()[1].builtInId, 16);
    EXPECT_TRUE(t.hasOwnPalette());
    EXPECT_EQ(t.resolveColor(Color::indexed(10)), 0xFF123456u);
    EXPECT_EQ(t.defaultFont().name, QStringLiteral("Arial"));

    // A1 uses cell format 1: font 1, fill 2, border 1, based on named style 1.
    const Look heading = lookAt(wb, 0, 0);
    EXPECT_EQ(heading.style.namedStyle, 1);
    const Font& f = t.font(heading.style.font);
    EXPECT_EQ(f.underline, Underline::Double);
    EXPECT_TRUE(f.strike);
    EXPECT_EQ(f.script, FontScript::Superscript);
    EXPECT_EQ(f.size, 13.5);
    EXPECT_EQ(describe(f.color), "indexed 10");
    EXPECT_EQ(heading.fill(), "10 auto / indexed 64");
    const Border& b = t.border(heading.style.border);
    EXPECT_EQ(b.left.style, BorderStyle::Hair);
    EXPECT_EQ(b.diagonal.style, BorderStyle::DashDotDot);
    EXPECT_EQ(describe(b.diagonal.color), "theme 5 tint -0.5");
    EXPECT_TRUE(b.diagonalDown);
    EXPECT_FALSE(b.diagonalUp);

    // Ids that point nowhere read as the defaults; the number format stays.
    const Look dangling = lookAt(wb, 0, 1);
    // Font 9 and named style 7 do not exist, so both fall back to index 0, while built-in number
    // format 3 is kept as "#,##0".
    EXPECT_EQ(dangling.style.font, 0);
    EXPECT_EQ(dangling.style.namedStyle, 0);
    EXPECT_EQ(wb.numberFormat(dangling.style.numberFormat), QStringLiteral("#,##0"));
    EXPECT_EQ(lookAt(wb, 0, 2).fill(), "0 none / none"); // a gradient is not kept
    // Distributed alignment and text rotation 255 are both kept as read.
    EXPECT_EQ(lookAt(wb, 0, 2).alignment(), "h7 v2 indent 0 rotation 255");
    EXPECT_TRUE(lookAt(wb, 0, 2).style.alignment.shrinkToFit);
    // Format 99 is beyond the four cell formats, so the whole style equals style 0.
    EXPECT_EQ(lookAt(wb, 0, 3).style, t.style(0)); // a cell format beyond the list

    const SheetLayout& l = s.layout();
    EXPECT_FALSE(l.frozenPane.isFrozen());
    ASSERT_EQ(l.merges.size(), 1u);
    // Only the reversed merge survives, normalised to zero-based B2:C3; the one-cell merge B2 is
    // dropped.
    EXPECT_EQ(l.merges[0], (CellRange{1, 1, 2, 2}));
    ASSERT_EQ(l.columns().size(), 2u);
    // Where ranges overlap, the first keeps B and C, so the hidden range starts at zero-based
    // column 3 (D).
    EXPECT_EQ(l.columns()[1].first, 3); // the earlier range keeps B and C
    EXPECT_TRUE(l.columns()[1].hidden);
    // Sheet row 1 has height 15, equal to the default, so it is not kept; the single entry is
    // sheet row 2, zero-based 1.
    ASSERT_EQ(l.rows().size(), 1u); // row 1 has the default height
    EXPECT_EQ(l.rows()[0].row, 1);
    EXPECT_TRUE(l.rows()[0].hasStyle);
    // A new cell in a styled row takes the row's style.
    EXPECT_EQ(s.styleForNewCell(1, 5), l.rows()[0].style);

    const QString copy = dir.filePath(QStringLiteral("copy.xlsx"));
    // The hand-made oddities are saved and read again, so what the reader normalised must also
    // survive our own writer.
    writeXlsx(wb, copy);
    const Workbook again = readXlsx(copy);
    expectSameWorkbook(wb, again);
    expectSameLook(wb, again);
}
