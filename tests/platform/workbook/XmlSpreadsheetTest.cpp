/*
 * Tests that readXmlSpreadsheet turns SpreadsheetML 2003 XML into the Workbook model. The helpers
 * build that XML: document wraps a body and styles in the Workbook root, oneSheet puts rows into a
 * single sheet named "S", and cell makes one string cell. The tests cover cell placement through
 * indexes, merges and spans; value types; number formats inherited through styles; sheet names and
 * the active sheet; declared encodings; and documents that the reader must refuse. Results are
 * compared as text grids, as cell types and texts, or as the refusal message that expectRefused
 * checks.
 */
#include "TextGrid.h"

#include "platform/text/CodePage.h"
#include "platform/workbook/XmlSpreadsheetFormat.h"

#include <gmock/gmock.h>

namespace sabrel::workbook {
namespace {

using testing::grid;
using testing::textGrid;

// The Styles element is always present, even when empty, so that tests without styles still match
// the shape a writer produces.
QByteArray document(const std::string& body, const std::string& styles = {}) {
    return QByteArray::fromStdString("<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                                     "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                                     "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Styles>" +
                                     styles + "</Styles>" + body + "</Workbook>");
}

QByteArray oneSheet(const std::string& rows, const std::string& styles = {}) {
    return document("<Worksheet ss:Name=\"S\"><Table>" + rows + "</Table></Worksheet>", styles);
}

// attributes is pasted straight after "<Cell", so it must begin with a space.
std::string cell(const std::string& text, const std::string& attributes = {}) {
    return "<Cell" + attributes + "><Data ss:Type=\"String\">" + text + "</Data></Cell>";
}

// Hands the read to the shared expectRefused as a callable, along with the message fragment;
// limits default to ReadLimits{}.
void expectRefused(const QByteArray& xml, const char* fragment, const ReadLimits& limits = {}) {
    testing::expectRefused([&] { readXmlSpreadsheet(xml, limits); }, fragment);
}

// ss:Index is one-based: Index="3" puts C1 in column 2, and D1 follows at column 3. A merge
// reserves its covered cells, so the next row's first free cell is column 2. Span="2" on row index
// 4 covers indexes 5 and 6, so the following row is index 7.
TEST(XmlSpreadsheet, CellsTakeTheirIndexesSpansAndMerges) {
    const Workbook book = readXmlSpreadsheet(
        oneSheet("<Row>" + cell("A1") + cell("C1", " ss:Index=\"3\"") + cell("D1") + "</Row>" +
                 // Merged across and down: B3 is covered, and so are A4 and B4 in the next row.
                 "<Row ss:Index=\"3\">" + cell("A3", " ss:MergeAcross=\"1\" ss:MergeDown=\"1\"") +
                 cell("C3") + "</Row>" + "<Row>" + cell("C4") + cell("E4", " ss:Index=\"5\"") + "</Row>" +
                 // A span repeats the row's formatting over two more rows: the next row is the eighth.
                 "<Row ss:Span=\"2\">" + cell("A5") + "</Row><Row>" + cell("A8") + "</Row>"));
    // Empty rows appear as empty entries; nullptr stands for a covered or empty position inside a
    // row.
    EXPECT_EQ(textGrid(book, book.sheet(0)), grid({{"A1", nullptr, "C1", "D1"},
                                                   {},
                                                   {"A3", nullptr, "C3"},
                                                   {nullptr, nullptr, "C4", nullptr, "E4"},
                                                   {"A5"},
                                                   {},
                                                   {},
                                                   {"A8"}}));
}

TEST(XmlSpreadsheet, ValuesOfEachType) {
    // Each case is the Data content of one cell, with the type and text expected after reading.
    struct Case {
        const char* data;
        ValueType type;
        const char* text; // the cell's text as shown; for errors, the error value
    } cases[] = {
        {"<Data ss:Type=\"String\">  ๐๑๒ as typed </Data>", ValueType::Text, "  ๐๑๒ as typed "},
        {"<Data ss:Type=\"String\">two&#10;lines</Data>", ValueType::Text, "two\nlines"},
        {"<Data ss:Type=\"Number\">1234567890123</Data>", ValueType::Number, "1234567890123"},
        {"<Data ss:Type=\"Number\"> 1.5E3 </Data>", ValueType::Number, "1500"},
        {"<Data ss:Type=\"Number\">12 kg</Data>", ValueType::Text, "12 kg"},
        {"<Data ss:Type=\"Number\"></Data>", ValueType::Blank, ""},
        {"<Data ss:Type=\"Number\">NaN</Data>", ValueType::Error, "#NUM!"},
        {"<Data ss:Type=\"Number\">-Infinity</Data>", ValueType::Error, "#NUM!"},
        {"<Data ss:Type=\"DateTime\">2021-06-15T08:30:00.000</Data>", ValueType::Number, "15/6/2564 8:30:00"},
        {"<Data ss:Type=\"DateTime\">2021-06-15T00:00:00Z</Data>", ValueType::Number, "15/6/2564"},
        {"<Data ss:Type=\"DateTime\">1899-12-31T10:30:00.000</Data>", ValueType::Number, "10:30:00"},
        {"<Data ss:Type=\"DateTime\">next Monday</Data>", ValueType::Text, "next Monday"},
        {"<Data ss:Type=\"Boolean\">1</Data>", ValueType::Boolean, "TRUE"},
        {"<Data ss:Type=\"Boolean\">0</Data>", ValueType::Boolean, "FALSE"},
        {"<Data ss:Type=\"Boolean\">yes</Data>", ValueType::Text, "yes"},
        {"<Data ss:Type=\"Error\">#N/A</Data>", ValueType::Error, "#N/A"},
        {"<Data ss:Type=\"Error\">#OOPS</Data>", ValueType::Text, "#OOPS"},
        // Rich text: only the characters count.
        {"<ss:Data ss:Type=\"String\" xmlns=\"http://www.w3.org/TR/REC-html40\"><B>จอง</B><Font>สำเร็จ</Font>"
         "</ss:Data>",
         ValueType::Text, "จองสำเร็จ"},
        // A comment's text is not the value; the formula is not read, its stored value is.
        {"<Comment><Data>note</Data></Comment><Data ss:Type=\"String\">value</Data>", ValueType::Text,
         "value"},
    };
    // Each case goes in a cell with ss:Formula, to show that the formula is never kept (hasFormula
    // is false). For errors the raw text is compared, since cellText shows them as empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const Workbook book = readXmlSpreadsheet(
            oneSheet(std::string("<Row><Cell ss:Formula=\"=R1C2\">") + c.data + "</Cell></Row>"));
        const Row* row = book.sheet(0).row(0);
        ASSERT_NE(row, nullptr);
        const Cell* got = row->cell(0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->type(), c.type);
        EXPECT_FALSE(got->hasFormula());
        // A Number is trimmed before parsing, so " 1.5E3 " gives 1500. A value that does not parse
        // as its declared type falls back to Text, and a Boolean accepts only 1 and 0.
        EXPECT_EQ(c.type == ValueType::Error ? got->text() : cellText(book, *got), QString::fromUtf8(c.text));
    }
    // A cell without a value (a comment alone, a merged area's corner) leaves no cell.
    const Workbook book = readXmlSpreadsheet(
        oneSheet("<Row><Cell><Comment><Data>note</Data></Comment></Cell><Cell ss:MergeAcross=\"2\"/></Row>"));
    // Neither the comment-only cell nor the empty merge corner makes a cell, so the row itself is
    // absent.
    EXPECT_EQ(book.sheet(0).row(0), nullptr);
}

TEST(XmlSpreadsheet, NumberFormatsFromStyles) {
    // Default applies to cells with no style or an unknown one, and child takes its format from
    // date. loop names itself as parent and must still resolve, to General. The named formats turn
    // into codes: Short Date becomes m/d/yy, General Date becomes m/d/yy h:mm, Short Time becomes
    // h:mm, Percent becomes 0.00% and Fixed becomes 0.00.
    const std::string styles =
        "<Style ss:ID=\"Default\" ss:Name=\"Normal\"><NumberFormat ss:Format=\"0.000\"/></Style>"
        "<Style ss:ID=\"date\"><NumberFormat ss:Format=\"Short Date\"/></Style>"
        "<Style ss:ID=\"child\" ss:Parent=\"date\"><Font ss:Bold=\"1\"/></Style>"
        "<Style ss:ID=\"loop\" ss:Parent=\"loop\"/>"
        "<Style ss:ID=\"both\"><NumberFormat ss:Format=\"General Date\"/></Style>"
        "<Style ss:ID=\"time\"><NumberFormat ss:Format=\"Short Time\"/></Style>"
        "<Style ss:ID=\"pct\"><NumberFormat ss:Format=\"Percent\"/></Style>"
        "<Style ss:ID=\"fixed\"><NumberFormat ss:Format=\"Fixed\"/></Style>"
        "<Style ss:ID=\"code\"><NumberFormat ss:Format=\"dd/mm/yyyy\"/></Style>"
        "<Style ss:ID=\"general\"><NumberFormat/></Style>";
    // Builds a number cell holding 44362.75; an empty style name leaves out ss:StyleID altogether.
    const auto number = [](const char* style) {
        return std::string("<Cell") + (*style ? std::string(" ss:StyleID=\"") + style + "\"" : "") +
               "><Data ss:Type=\"Number\">44362.75</Data></Cell>";
    };
    const Workbook book = readXmlSpreadsheet(
        oneSheet("<Row>" + number("date") + number("child") + number("loop") + number("both") +
                     number("time") + number("pct") + number("fixed") + number("code") + number("general") +
                     number("") + number("unknown") + "</Row>" + "<Row ss:StyleID=\"date\">" + number("") +
                     number("pct") + "</Row>",
                 styles));
    // The second row's StyleID applies to its unstyled cell, while a cell's own StyleID overrides
    // it.
    const Sheet& sheet = book.sheet(0);
    struct Expected {
        int row, column;
        const char* code;
        const char* text;
    } expected[] = {
        {0, 0, "m/d/yy", "15/6/2564 18:00:00"},
        {0, 1, "m/d/yy", "15/6/2564 18:00:00"},
        {0, 2, "General", "44362.75"},
        {0, 3, "m/d/yy h:mm", "15/6/2564 18:00:00"},
        {0, 4, "h:mm", "18:00:00"},
        {0, 5, "0.00%", "44362.75"},
        {0, 6, "0.00", "44362.75"},
        {0, 7, "dd/mm/yyyy", "15/6/2564 18:00:00"},
        {0, 8, "General", "44362.75"},
        {0, 9, "0.000", "44362.75"},
        {0, 10, "0.000", "44362.75"},
        {1, 0, "m/d/yy", "15/6/2564 18:00:00"},
        {1, 1, "0.00%", "44362.75"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE("row " + std::to_string(e.row) + " column " + std::to_string(e.column));
        const Cell& c = *sheet.row(e.row)->cell(e.column);
        EXPECT_EQ(book.numberFormat(book.style(c.style()).numberFormat), QString::fromUtf8(e.code));
        EXPECT_EQ(cellText(book, c), QString::fromUtf8(e.text));
    }
}

TEST(XmlSpreadsheet, SheetsNamesAndTheActiveOne) {
    // The second Worksheet has no name and no Table, yet it still counts as a sheet; unnamed
    // sheets are called Sheet plus their one-based position.
    const std::string sheets = "<Worksheet ss:Name=\"ชีตหนึ่ง\"><Table><Row>" + cell("a") +
                               "</Row></Table></Worksheet><Worksheet/><Worksheet ss:Name=\"three\"/>";
    // ActiveSheet is zero-based. An index past the last sheet, or one that is not a number, falls
    // back to 0.
    for (const auto& [active, expected] : {std::pair{"2", 2}, {"7", 0}, {"x", 0}}) {
        SCOPED_TRACE(active);
        const Workbook book = readXmlSpreadsheet(
            document("<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\"><ActiveSheet>" +
                     std::string(active) + "</ActiveSheet></ExcelWorkbook>" + sheets));
        ASSERT_EQ(book.sheetCount(), 3);
        EXPECT_EQ(book.sheet(0).name(), QString::fromUtf8("ชีตหนึ่ง"));
        EXPECT_EQ(book.sheet(1).name(), QStringLiteral("Sheet2"));
        EXPECT_EQ(book.sheet(2).name(), QStringLiteral("three"));
        EXPECT_EQ(book.activeSheetIndex(), expected);
    }
}

TEST(XmlSpreadsheet, DeclaredEncodings) {
    const QString thai = QString::fromUtf8("จองสำเร็จ");
    const QString body =
        QStringLiteral("<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                       "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table>"
                       "<Row><Cell><Data ss:Type=\"String\">%1</Data></Cell></Row></Table></Worksheet>"
                       "</Workbook>")
            .arg(thai);
    // The body is converted with text::toAnsi, and each name is declared in turn; each must decode
    // back to the same Thai text.
    for (const char* name : {"windows-874", "TIS-620", "ISO-8859-11"}) {
        SCOPED_TRACE(name);
        const Workbook book = readXmlSpreadsheet("<?xml version=\"1.0\" encoding=\"" + QByteArray(name) +
                                                 "\"?>" + text::toAnsi(body));
        EXPECT_EQ(book.sheet(0).row(0)->cell(0)->text(), thai);
    }
    // UTF-16 with its byte order mark, as some writers save it.
    const QString utf16 = QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + body;
    // Copies the QString's UTF-16 units as raw bytes in the host's byte order, with the byte order
    // mark first so that the reader can tell the order.
    const QByteArray le(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    EXPECT_EQ(readXmlSpreadsheet(le).sheet(0).row(0)->cell(0)->text(), thai);
}

TEST(XmlSpreadsheet, HostileDocumentsAreRefused) {
    // 100 nested elements, inside the Workbook, Worksheet and Table wrappers, pass the nesting
    // limit.
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "<x>";
    expectRefused(oneSheet(deep), "nested too deeply");
    expectRefused("<?xml version=\"1.0\"?><!DOCTYPE Workbook [<!ENTITY a \"aaaa\">]><Workbook/>",
                  "document type");
    // Rows and columns are one-based and capped: 1048577 and 16385 are each one past the highest
    // accepted index.
    expectRefused(oneSheet("<Row ss:Index=\"1048577\">" + cell("x") + "</Row>"), "row index out of range");
    expectRefused(oneSheet("<Row>" + cell("x", " ss:Index=\"16385\"") + "</Row>"), "cell index out of range");
    // The first cell fits in the last column, but the cell after it would fall one past it.
    expectRefused(oneSheet("<Row>" + cell("x", " ss:Index=\"16384\"") + cell("y") + "</Row>"),
                  "beyond the last column");
    // 1,100,000 characters is more than 1 MB (1,048,576).
    expectRefused(oneSheet("<Row>" + cell(std::string(1100000, 'x')) + "</Row>"), "longer than 1 MB");
    expectRefused(oneSheet("<Row><Cell><Data ss:Type=\"String\">unclosed</Cell></Row>"), "mismatched tag");
    // A tag of a million attributes, never ended within the first megabytes.
    std::string attributes = "<Row><Cell";
    // About 12 million bytes of attributes inside one start tag.
    for (int i = 0; i < 1000000; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    expectRefused(oneSheet(attributes + "/></Row>"), "an element without end");
    // Empty cells by the million yield nothing for the work they cost.
    std::string padding;
    // 200000 rows of 39 bytes each come to 7.8 million bytes of XML with no values. The second
    // limit, 1 << 20, is far below that.
    for (int i = 0; i < 200000; ++i)
        padding += "<Row><Cell/><Cell/><Cell/><Cell/></Row>";
    expectRefused(oneSheet(padding), "far more XML than the cells", {MemoryBudget::kDefaultLimit, 1 << 20});
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "<Row>" + cell("ชื่อ " + std::to_string(i)) + "</Row>";
    // 20000 real cells, with the first limit lowered to 1 << 20, exceed the memory the reader may
    // use.
    expectRefused(oneSheet(many), "too large to load", {1 << 20});
    // A well-formed XML document whose root is not a Workbook is reported as UnsupportedFormat,
    // not refused as hostile.
    EXPECT_THROW(readXmlSpreadsheet("<?xml version=\"1.0\"?><rss/>"), UnsupportedFormat);
}

} // namespace
} // namespace sabrel::workbook
