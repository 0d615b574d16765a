/*
 * Tests that readXlsx turns .xlsx packages into the Workbook model: sheet names and order, active
 * sheet, date system, cell types, display text, formulas, number formats and string buffer
 * sharing. Each test writes a file into a per-test temporary directory and then reads it back. The
 * files come from libxlsxwriter, or from XML parts zipped by writeZip and oneSheet, so that forms
 * that writer never produces can also be covered. expectCells checks a list of cells at once; the
 * other assertions reach into rows, cells and styles directly.
 */
#include "TestFiles.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsxFormat.h"
#include "tests/support/TestText.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

using namespace sabrel::workbook;
using namespace sabrel::workbook::testing;

namespace {

// One expected cell, addressed by zero-based row and column; formula defaults to empty, which is
// what a cell without a formula reports, and is given without the leading "=" the writer used.
struct Expect {
    int row;
    int column;
    ValueType type;
    const char* text; // as cellText gives it
    const char* formula = "";
};

// Checks that each listed cell exists and has the given type, display text and formula. An ASSERT
// failure returns only from this helper, so the cells after a missing one go unchecked.
void expectCells(const Workbook& wb, const Sheet& sheet, std::initializer_list<Expect> cells) {
    for (const Expect& e : cells) {
        // Labels every failure with the cell's position and expected text, since one call checks
        // many cells.
        SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column) + " " + e.text);
        const Row* row = sheet.row(e.row);
        ASSERT_NE(row, nullptr);
        const Cell* cell = row->cell(e.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->type(), e.type);
        EXPECT_EQ(cellText(wb, *cell), QString::fromUtf8(e.text));
        EXPECT_EQ(cell->formula(), QString::fromUtf8(e.formula));
    }
}

class XlsxRead : public ::testing::Test {
protected:
    // Joins a file name onto the temporary directory; the directory and its files are removed when
    // the fixture is destroyed.
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

} // namespace

// A workbook as another program writes it: shared strings, styles with built-in and custom formats.
TEST_F(XlsxRead, FileOfAnotherWriter) {
    // The first sheet gets rows 0, 1 and 3, so row 2 should come back absent. The second sheet is
    // made active so that activeSheetIndex must come from the file.
    const QString file = path("other.xlsx");
    lxw_workbook* book = workbook_new(file.toUtf8().constData());
    lxw_worksheet* first = workbook_add_worksheet(book, "รายชื่อ");
    lxw_worksheet* second = workbook_add_worksheet(book, "Second");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "d/m/yyyy");
    lxw_format* builtInDate = workbook_add_format(book);
    format_set_num_format_index(builtInDate, 14);
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "h:mm:ss");
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "#,##0.00 [$฿-41E]");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    worksheet_write_string(first, 0, 0, "CID", bold);
    worksheet_write_string(first, 0, 1, "วันที่", nullptr);
    worksheet_write_number(first, 1, 0, 1234567890123, nullptr);
    worksheet_write_number(first, 1, 1, 44362, date);
    // 0.4375 of a day is 10.5 hours, so this cell shows a date and 10:30:00. Cell 1,3 has the same
    // fraction and shows only the time.
    worksheet_write_number(first, 1, 2, 44362.4375, builtInDate);
    worksheet_write_number(first, 1, 3, 0.4375, time);
    worksheet_write_number(first, 1, 4, 1234.5, money);
    worksheet_write_boolean(first, 1, 5, 1, nullptr);
    // The cached result is 1234567890123 × 2; the reader must keep this stored value, and it must
    // not evaluate the formula.
    worksheet_write_formula_num(first, 1, 6, "=A2*2", nullptr, 2469135780246);
    worksheet_write_formula_str(first, 1, 7, "=B1&\"!\"", nullptr, "วันที่!");
    worksheet_write_blank(first, 1, 8, bold);
    worksheet_write_string(first, 3, 0, "วันที่", nullptr); // a repeated shared string
    worksheet_write_number(second, 0, 0, 7, nullptr);
    worksheet_activate(second);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const Workbook wb = readXlsx(file);
    ASSERT_EQ(wb.sheetCount(), 2);
    EXPECT_EQ(wb.sheet(0).name(), QStringLiteral("รายชื่อ"));
    EXPECT_EQ(wb.sheet(1).name(), QStringLiteral("Second"));
    EXPECT_EQ(wb.activeSheetIndex(), 1);
    EXPECT_EQ(wb.dateSystem(), DateSystem::From1900);
    const Sheet& s = wb.sheet(0);
    // Four rows are counted although only three exist (0, 1, 3), so rowCount runs to the last row
    // index plus one.
    EXPECT_EQ(s.rowCount(), 4);
    EXPECT_EQ(s.row(2), nullptr);
    // Dates show as day/month/year with a year 543 above the Gregorian one. 44362 is 15 June 2021
    // here, as the hand-made test's ISO date 2021-06-15 confirms. The money format's code is not
    // applied to 1234.5.
    expectCells(wb, s,
                {
                    {0, 0, ValueType::Text, "CID"},
                    {0, 1, ValueType::Text, "วันที่"},
                    {1, 0, ValueType::Number, "1234567890123"},
                    {1, 1, ValueType::Number, "15/6/2564"},
                    {1, 2, ValueType::Number, "15/6/2564 10:30:00"},
                    {1, 3, ValueType::Number, "10:30:00"},
                    {1, 4, ValueType::Number, "1234.5"},
                    {1, 5, ValueType::Boolean, "TRUE"},
                    {1, 6, ValueType::Number, "2469135780246", "A2*2"},
                    {1, 7, ValueType::Text, "วันที่!", "B1&\"!\""},
                    {1, 8, ValueType::Blank, ""},
                    {3, 0, ValueType::Text, "วันที่"},
                });
    // A blank cell that carries a style is kept as a Blank cell, but no cell is invented past the
    // last one written.
    EXPECT_EQ(s.row(1)->cell(9), nullptr);
    EXPECT_EQ(wb.numberFormat(wb.style(s.row(1)->cell(2)->style()).numberFormat), QStringLiteral("m/d/yy"));
    // Equal shared strings share one buffer.
    EXPECT_TRUE(s.row(0)->cell(1)->text().isSharedWith(s.row(3)->cell(0)->text()));
    // Checks that the second sheet is read too, and not only the active first one.
    expectCells(wb, wb.sheet(1), {{0, 0, ValueType::Number, "7"}});
}

// Written by hand: the forms that writers differ in and that the packaged importers get wrong.
TEST_F(XlsxRead, HandMadeWorkbookWithEveryCellForm) {
    // The three namespace URIs that the hand-written parts need: the main spreadsheet namespace,
    // the document relationships and the package relationships.
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    // The relationship targets take every form: relative to book/, absolute from the package root,
    // with "./", and with "..". The rels also list the sheets out of order, next to a chartsheet
    // and an external hyperlink, and the reader must still open the file.
    const Parts parts = {
        {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"a\" Type=\"" + r +
                            "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>"},
        {"book/_rels/main.xml.rels",
         "<Relationships xmlns=\"" + pkg + "\">" + "<Relationship Id=\"rId7\" Type=\"" + r +
             "/worksheet\" Target=\"sheets/b.xml\"/>" + "<Relationship Id=\"rId3\" Type=\"" + r +
             "/worksheet\" Target=\"/book/sheets/a.xml\"/>" + "<Relationship Id=\"rId5\" Type=\"" + r +
             "/chartsheet\" Target=\"charts/c.xml\"/>" + "<Relationship Id=\"rId9\" Type=\"" + r +
             "/sharedStrings\" Target=\"./strings.xml\"/>" + "<Relationship Id=\"rId2\" Type=\"" + r +
             "/styles\" Target=\"sheets/../styles.xml\"/>" + "<Relationship Id=\"rId8\" Type=\"" + r +
             "/hyperlink\" Target=\"http://example.invalid/\" TargetMode=\"External\"/>" +
             "</Relationships>"},
        // Prefixed element names, as some writers produce them.
        {"book/main.xml", "<x:workbook xmlns:x=\"" + ns + "\" xmlns:r=\"" + r +
                              "\"><x:workbookPr date1904=\"true\"/><x:bookViews><x:workbookView "
                              "activeTab=\"1\"/></x:bookViews><x:sheets>"
                              "<x:sheet name=\"First\" sheetId=\"1\" r:id=\"rId7\"/>"
                              "<x:sheet name=\"ที่สอง\" sheetId=\"2\" r:id=\"rId3\"/>"
                              "<x:sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId5\"/>"
                              "</x:sheets></x:workbook>"},
        {"book/strings.xml",
         "<sst xmlns=\"" + ns +
             "\"><si><t>plain</t></si>"
             "<si><r><rPr><b/></rPr><t>จอง</t></r><r><t xml:space=\"preserve\">สำเร็จ </t></r>"
             "<rPh sb=\"0\" eb=\"1\"><t>reading aid</t></rPh></si>"
             "<si><t>a_x000D_b</t></si><si><t>_x005F_x0041_</t></si></sst>"},
        {"book/styles.xml",
         "<styleSheet xmlns=\"" + ns +
             "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"d/m/yyyy "
             "h:mm\"/></numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>"
             "<xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
             "<xf numFmtId=\"71\"/><xf numFmtId=\"164\"/><xf numFmtId=\"21\"/>"
             "<xf numFmtId=\"4\"/></cellXfs></styleSheet>"},
        // Rows and cells without references; every value type.
        {"book/sheets/b.xml",
         "<worksheet xmlns=\"" + ns +
             "\"><sheetData>"
             "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
             "<row r=\"4\"><c r=\"C4\" t=\"inlineStr\"><is><t>inline</t></is></c>"
             "<c t=\"inlineStr\"><is><r><t>ri</t></r><r><t>ch</t></r></is></c></row>"
             "<row><c r=\"B5\" s=\"1\"><v>42900</v></c></row>"
             "<row><c s=\"3\"><v>42900.5</v></c><c s=\"4\"><v>0.75</v></c><c t=\"b\"><v>1</v></c>"
             "<c t=\"e\"><v>#N/A</v></c><c t=\"str\"><f>A1&amp;\"x\"</f><v>plainx</v></c>"
             "<c><f>1+1</f><v>2</v></c><c t=\"d\"><v>2021-06-15T10:30:00</v></c>"
             "<c t=\"d\" s=\"5\"><v>2021-06-15</v></c><c t=\"d\"><v>12:15:00</v></c>"
             "<c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c><c s=\"5\"/>"
             "<c t=\"inlineStr\"><is><t>inline</t></is></c><c t=\"b\"><v>false</v></c></row>"
             "</sheetData></worksheet>"},
        // Rows and cells out of order.
        {"book/sheets/a.xml",
         "<worksheet xmlns=\"" + ns +
             "\"><sheetData><row r=\"2\"><c r=\"C2\"><v>3</v></c><c r=\"A2\"><v>1.5</v></c>"
             "</row><row r=\"1\"><c r=\"A1\" s=\"2\"><v>42900</v></c></row>"
             "</sheetData></worksheet>"},
    };
    // writeZip packs the parts into a package; readXlsx finds every part through the
    // relationships, starting at _rels/.rels.
    const QString file = path("hand.xlsx");
    writeZip(file, parts);

    const Workbook wb = readXlsx(file);
    // The order of sheets follows the workbook's sheets list and not the order of the rels. So
    // rId7, b.xml, is "First", and the chartsheet still takes a slot with no rows.
    ASSERT_EQ(wb.sheetCount(), 3);
    EXPECT_EQ(wb.sheet(0).name(), QStringLiteral("First"));
    EXPECT_EQ(wb.sheet(1).name(), QStringLiteral("ที่สอง"));
    EXPECT_EQ(wb.sheet(2).name(), QStringLiteral("Chart"));
    EXPECT_EQ(wb.sheet(2).rowCount(), 0);
    EXPECT_EQ(wb.activeSheetIndex(), 1);
    // date1904 is set, so 42900 gives the same 15 June 2021 that 44362 gives under 1900; the two
    // systems are 1462 days apart.
    EXPECT_EQ(wb.dateSystem(), DateSystem::From1904);

    const Sheet& s = wb.sheet(0);
    std::vector<int> rows;
    for (const Row& row : s.rows())
        rows.push_back(row.index());
    // The unnumbered first row is 0. r="4" gives index 3, and the unnumbered rows after it follow
    // on as 4 and 5.
    EXPECT_EQ(rows, (std::vector<int>{0, 3, 4, 5}));
    // Unreferenced cells follow the previous one, so the cell after C4 is column 3. Rich runs are
    // joined, and the phonetic rPh text is dropped. An error cell shows empty text, and _x000D_
    // becomes a carriage return.
    expectCells(wb, s,
                {
                    {0, 0, ValueType::Text, "plain"},       {0, 1, ValueType::Text, "จองสำเร็จ "},
                    {3, 2, ValueType::Text, "inline"},      {3, 3, ValueType::Text, "rich"},
                    {4, 1, ValueType::Number, "15/6/2564"}, {5, 0, ValueType::Number, "15/6/2564 12:00:00"},
                    {5, 1, ValueType::Number, "18:00:00"},  {5, 2, ValueType::Boolean, "TRUE"},
                    {5, 3, ValueType::Error, ""},           {5, 4, ValueType::Text, "plainx", "A1&\"x\""},
                    {5, 5, ValueType::Number, "2", "1+1"},  {5, 6, ValueType::Number, "15/6/2564 10:30:00"},
                    {5, 7, ValueType::Number, "15/6/2564"}, {5, 8, ValueType::Number, "12:15:00"},
                    {5, 9, ValueType::Text, "a\rb"},        {5, 10, ValueType::Text, "_x0041_"},
                    {5, 11, ValueType::Blank, ""},          {5, 12, ValueType::Text, "inline"},
                    {5, 13, ValueType::Boolean, "FALSE"},
                });
    // The error's code is kept as the cell's raw text, although cellText shows it as empty.
    EXPECT_EQ(s.row(5)->cell(3)->text(), QStringLiteral("#N/A"));
    // Date cells whose style shows no date get a format that does, so they stay dates.
    EXPECT_EQ(wb.numberFormat(wb.style(s.row(5)->cell(6)->style()).numberFormat),
              QStringLiteral("yyyy-mm-dd h:mm:ss"));
    // Style 5 has a format that is not a date, yet the t="d" value still needs a date format; a
    // date with no time part gets one without time.
    EXPECT_EQ(wb.numberFormat(wb.style(s.row(5)->cell(7)->style()).numberFormat),
              QStringLiteral("yyyy-mm-dd"));
    // A t="d" value that holds only a time gets a time-only format.
    EXPECT_EQ(wb.numberFormat(wb.style(s.row(5)->cell(8)->style()).numberFormat), QStringLiteral("h:mm:ss"));
    // Style 1 takes built-in format 14, which reads back with its code "m/d/yy".
    EXPECT_EQ(wb.numberFormat(wb.style(s.row(4)->cell(1)->style()).numberFormat), QStringLiteral("m/d/yy"));
    // Repeated inline texts share their buffer too.
    EXPECT_TRUE(s.row(3)->cell(2)->text().isSharedWith(s.row(5)->cell(12)->text()));

    const Sheet& second = wb.sheet(1);
    expectCells(wb, second,
                {
                    {0, 0, ValueType::Number, "15/6/2564"},
                    {1, 0, ValueType::Number, "1.5"},
                    {1, 2, ValueType::Number, "3"},
                });
    // Sheet a lists C2 before A2; the cells come back sorted by column, so the front one is column
    // 0.
    EXPECT_EQ(second.row(1)->cells().front().column(), 0);
}

// Cell forms that some exporters write and other readers accept.
TEST_F(XlsxRead, EmptySharedStringValueAndStrayValueBesideInlineText) {
    const QString file = path("forms.xlsx");
    // Row of six cells: a t="s" cell with an empty value, one with only a space, a real index into
    // a one-entry string table ("shared"), two inline strings that also carry a stray v before or
    // after the is, and an inline string with v alone.
    writeZip(file, oneSheet("<row>"
                            "<c t=\"s\"><v/></c>"
                            "<c t=\"s\"><v> </v></c>"
                            "<c t=\"s\"><v>0</v></c>"
                            "<c t=\"inlineStr\"><is><t>1.</t></is><v>1.0</v></c>"
                            "<c t=\"inlineStr\"><v>2.0</v><is><t>2.</t></is></c>"
                            "<c t=\"inlineStr\"><v>only v</v></c>"
                            "</row>",
                            {"shared"}));
    const Workbook wb = readXlsx(file);
    // An empty or blank shared-string index gives a Blank cell and does not fail the read. For
    // inline strings the is text wins whichever order it comes in, and v is used only when is is
    // absent.
    expectCells(wb, wb.sheet(0),
                {
                    {0, 0, ValueType::Blank, ""},
                    {0, 1, ValueType::Blank, ""},
                    {0, 2, ValueType::Text, "shared"},
                    {0, 3, ValueType::Text, "1."},
                    {0, 4, ValueType::Text, "2."},
                    {0, 5, ValueType::Text, "only v"},
                });
}

// Writers leave a formula's result empty for the program that opens the file to compute (openpyxl always,
// XlsxWriter's "recalculate on open" value ""), and JavaScript writers put NaN and Infinity where a field
// held no number. Each once refused the whole file ("bad number").
TEST_F(XlsxRead, EmptyValuesAreBlankAndNumbersThatAreNotFiniteAreErrors) {
    // Every value element here is empty, a lone space, or a non-finite number in the spellings
    // JavaScript and C libraries print.
    const QString file = path("values.xlsx");
    writeZip(file, oneSheet("<row>"
                            "<c><v></v></c>"
                            "<c><v/></c>"
                            "<c><v> </v></c>"
                            "<c><f>G2*2</f><v></v></c>"
                            "<c t=\"b\"><v/></c>"
                            "<c t=\"e\"><v></v></c>"
                            "<c t=\"d\"><f>TODAY()</f><v/></c>"
                            "<c t=\"str\"><f>\"\"</f><v></v></c>"
                            "<c><v>NaN</v></c>"
                            "<c><v>Infinity</v></c>"
                            "<c><v>-Infinity</v></c>"
                            "<c><v>inf</v></c>"
                            "<c><f>1/0</f><v>Infinity</v></c>"
                            "<c><v>12.5</v></c>"
                            "</row>"));
    const Workbook wb = readXlsx(file);
    // Formulas are kept on cells whose result is empty. A t="str" formula with an empty result is
    // the empty Text, not Blank, and a non-finite number becomes an Error, even when a formula
    // produced it.
    expectCells(wb, wb.sheet(0),
                {
                    {0, 0, ValueType::Blank, ""},
                    {0, 1, ValueType::Blank, ""},
                    {0, 2, ValueType::Blank, ""},
                    {0, 3, ValueType::Blank, "", "G2*2"},
                    {0, 4, ValueType::Blank, ""},
                    {0, 5, ValueType::Blank, ""},
                    {0, 6, ValueType::Blank, "", "TODAY()"},
                    {0, 7, ValueType::Text, "", "\"\""},
                    {0, 8, ValueType::Error, ""},
                    {0, 9, ValueType::Error, ""},
                    {0, 10, ValueType::Error, ""},
                    {0, 11, ValueType::Error, ""},
                    {0, 12, ValueType::Error, "", "1/0"},
                    {0, 13, ValueType::Number, "12.5"},
                });
    // Columns 8 to 12 are the five non-finite values; each is stored as the error "#NUM!".
    for (int column = 8; column <= 12; ++column)
        EXPECT_EQ(wb.sheet(0).row(0)->cell(column)->text(), QStringLiteral("#NUM!")) << column;
}

// _xHHHH_ stands for one UTF-16 unit only with exactly four hexadecimal digits; anything else is text.
TEST_F(XlsxRead, EscapesTakeExactlyFourHexDigits) {
    // Each pair is the text written in t and the text expected back. Hex digits may be upper or
    // lower case, and a stray underscore before an escape stays. An escaped underscore is not
    // scanned again, so "_x005F_x0041_" gives literal "_x0041_".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"_x0041_", "A"},
        {"_x004a__x004A_", "JJ"},
        {"a_x000D_b", "a\rb"},
        {"_x+041_", "_x+041_"},
        {"_x-041_", "_x-041_"},
        {"_x0x41_", "_x0x41_"},
        {"_x 041_", "_x 041_"},
        {"_x041 _", "_x041 _"},
        {"_x004G_", "_x004G_"},
        {"_x041_", "_x041_"},
        {"_x00041_", "_x00041_"},
        {"__x0041_", "_A"},
        {"_x005F_x0041_", "_x0041_"},
    };
    // All cases go into one row as inline strings, so case i lands in column i.
    std::string data = "<row>";
    for (const auto& [written, read] : cases)
        data += std::string("<c t=\"inlineStr\"><is><t>") + written + "</t></is></c>";
    const QString file = path("escapes.xlsx");
    writeZip(file, oneSheet(data + "</row>"));
    const Workbook wb = readXlsx(file);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(wb.sheet(0).row(0)->cell(int(i))->text(), QString::fromUtf8(cases[i].second))
            << cases[i].first;
}
