/*
 * Checks readHtmlTables, which reads the tables of an HTML page into Workbook sheets. The tests
 * cover how row and column spans place cells, what text a cell gets, which tables become sheets
 * and how they are named, how the page's encoding is found, and which pages are refused. read and
 * expectRefused wrap the reader with the sheet name page and optional ReadLimits.
 */
#include "TextGrid.h"

#include "platform/text/CodePage.h"
#include "platform/workbook/HtmlTableFormat.h"
#include "platform/workbook/WorkbookFile.h"

#include <gmock/gmock.h>

namespace sabrel::workbook {
namespace {

using testing::grid;
using testing::textGrid;

Workbook read(const QByteArray& page, const ReadLimits& limits = {}) {
    return readHtmlTables(page, QStringLiteral("page"), limits);
}

void expectRefused(const QByteArray& page, const char* fragment, const ReadLimits& limits = {}) {
    testing::expectRefused([&] { read(page, limits); }, fragment);
}

// C2 covers rows 1 to 3 and columns 2 to 3, and A2 covers column 0 of row 2, so B3 and E3 move to
// columns 1 and 4. colspan=0 and rowspan=-1 act as 1. Covered positions hold no cell; only the
// top-left one keeps the text. Rows left without closing tags still end at the next tr.
TEST(HtmlTable, SpansTakeTheCellsTheyCover) {
    const Workbook book =
        read("<table>"
             "<tr><td colspan=2>A1</td><td>C1</td></tr>"
             "<tr><td rowspan=2>A2</td><td>B2</td><td rowspan=\"3\" colspan=\"2\">C2</td><td>E2</td>"
             "<tr><td>B3<td>E3"
             "<tr><td colspan=0>A4</td><td rowspan=-1>B4</td><td>E4</td></tr>"
             "</table>");
    ASSERT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(book.sheet(0).name(), QStringLiteral("page"));
    EXPECT_EQ(textGrid(book, book.sheet(0)), grid({{"A1", nullptr, "C1"},
                                                   {"A2", "B2", "C2", nullptr, "E2"},
                                                   {nullptr, "B3", nullptr, nullptr, "E3"},
                                                   {"A4", "B4", nullptr, nullptr, "E4"}}));
}

// Runs of blanks collapse to one space and are trimmed, br becomes a line break, and other tags
// vanish. Named and numeric entities decode, with &nbsp; kept as U+00A0. Script and style bodies
// are dropped, and paragraphs are joined by a space. A cell whose text ends up empty gets no Cell.
TEST(HtmlTable, CellTextIsWhatABrowserShows) {
    struct Case {
        const char* html;
        const char* text; // nullptr: no cell
    } cases[] = {
        {"  lots   of\n\t blanks  ", "lots of blanks"},
        {"line<br>two<br/>", "line\ntwo"},
        {"<b>จอง</b><font color=red>สำเร็จ</font>", "จองสำเร็จ"},
        {"&amp;&lt;&#3592;&nbsp;x", "&<จ\u00A0x"},
        {"0012345", "0012345"},
        {"1234567890123", "1234567890123"},
        {"<script>var cell = '<td>no</td>';</script>shown<style>td { color: red }</style>", "shown"},
        {"<p>one</p><p>two</p>", "one two"},
        {"", nullptr},
        {" <br> ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The th fills column 0, so the case's td is always column 1, and the header check shows
        // that th counts as a cell.
        const Workbook book =
            read("<table><tr><th>head</th><td>" + QByteArray(c.html) + "</td></tr></table>");
        const Cell* cell = book.sheet(0).row(0)->cell(1);
        EXPECT_EQ(cellText(book, *book.sheet(0).row(0)->cell(0)), QStringLiteral("head"));
        if (!c.text) {
            EXPECT_EQ(cell, nullptr);
            continue;
        }
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->type(), ValueType::Text);
        EXPECT_EQ(cell->text(), QString::fromUtf8(c.text));
    }
}

// A nested table becomes its own sheet after the outer one and drops out of the outer cell's text,
// leaving "outer after". Tables with no text are skipped, and an unclosed last table still counts.
// With several tables the first sheet is named Table 1 rather than page.
TEST(HtmlTable, EachTableWithCellsIsASheet) {
    const Workbook book =
        read("<html><body><p>Report of June</p>"
             "<table><tr><td>outer<table><tr><td>inner</td></tr></table>after</td><td>B1</td></tr>"
             "</table><table></table><table><tr><td> </td></tr></table>"
             "<table><tr><td>last, never closed");
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(book.sheet(0).name(), QStringLiteral("Table 1"));
    EXPECT_EQ(textGrid(book, book.sheet(0)), grid({{"outer after", "B1"}}));
    EXPECT_EQ(textGrid(book, book.sheet(1)), grid({{"inner"}}));
    EXPECT_EQ(textGrid(book, book.sheet(2)), grid({{"last, never closed"}}));
    EXPECT_EQ(book.activeSheetIndex(), 0);

    // Tables without a single cell still make the page a table of its own: one empty sheet.
    const Workbook empty = read("<table><tr><td></td></tr></table>");
    ASSERT_EQ(empty.sheetCount(), 1);
    EXPECT_EQ(empty.sheet(0).rowCount(), 0);
    // A page with no table at all is not taken as this format.
    EXPECT_THROW(read("<html><body><p>Nothing this month</p></body></html>"), UnsupportedFormat);
}

TEST(HtmlTable, ThePagesEncoding) {
    const QString thai = QString::fromUtf8("จองสำเร็จ");
    const QByteArray cp874 = text::toAnsi(thai);
    const QByteArray utf8 = thai.toUtf8();
    const QByteArray table = "<table><tr><td>%</td></tr></table>";
    // Builds a page from a head fragment and a one-cell table whose % is swapped for the cell
    // bytes.
    const auto page = [&](const QByteArray& head, const QByteArray& cell) {
        return head + QByteArray(table).replace('%', cell);
    };
    struct Case {
        const char* name;
        QByteArray page;
        QString text;
    } cases[] = {
        {"meta charset", page("<meta charset=\"windows-874\">", cp874), thai},
        {"http-equiv",
         page("<html><head><meta http-equiv=Content-Type content='text/html; charset=TIS-620'>", cp874),
         thai},
        {"undeclared, not UTF-8", page("<html>", cp874), thai},
        {"undeclared UTF-8", page("<html>", utf8), thai},
        {"byte order mark over the declaration", page("\xEF\xBB\xBF<meta charset=windows-874>", utf8), thai},
        {"declared UTF-8, a bad byte", page("<meta charset=utf-8>", utf8 + "\xFF"), thai + QChar(0xFFFD)},
        {"declared Latin-1", page("<meta charset=iso-8859-1>", "caf\xE9"), QString::fromUtf8("café")},
    };
    // The charset comes from meta charset or an http-equiv content type. With none, bytes that are
    // not valid UTF-8 decode as Windows-874. A byte order mark outranks any declaration. A bad
    // byte under declared UTF-8 becomes U+FFFD.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.page).sheet(0).row(0)->cell(0)->text(), c.text);
    }
    const QString utf16 =
        QStringLiteral("\uFEFF<table><tr><td>") + thai + QStringLiteral("</td></tr></table>");
    // The bytes come straight from the QString's UTF-16 buffer, U+FEFF first, so they follow the
    // host's byte order.
    const QByteArray le(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    EXPECT_EQ(read(le).sheet(0).row(0)->cell(0)->text(), thai);
}

TEST(HtmlTable, HostilePagesAreRefused) {
    QByteArray attributes = "<table><tr><td";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + QByteArray::number(i);
    // 100000 attributes on one td pass the limit of 1000 many times over.
    expectRefused(attributes + ">x</td></tr></table>", "more than 1000 attributes");
    // Words inside a quoted value are no attributes.
    QByteArray title = "<table><tr><td title=\"";
    for (int i = 0; i < 5000; ++i)
        title += " w" + QByteArray::number(i) + "=" + QByteArray::number(i);
    EXPECT_EQ(read(title + "\">x</td></tr></table>").sheet(0).row(0)->cell(0)->text(), QStringLiteral("x"));

    // Replacing each run of five x with <div> yields 300 nested divs inside the cell.
    expectRefused("<table><tr><td>" + QByteArray(300 * 5, 'x').replace("xxxxx", "<div>") + "</table>",
                  "nested too deeply");
    QByteArray wide = "<table><tr>";
    // Seventeen cells of colspan 1000 reach 17000 columns, more than a row may hold.
    for (int i = 0; i < 17; ++i)
        wide += "<td colspan=1000>x</td>";
    expectRefused(wide + "</tr></table>", "beyond the last column");
    expectRefused("<table><tr><td>" + QByteArray(1100000, 'x') + "</td></tr></table>", "more than 1 MB");
    QByteArray padding = "<table><tr><td>x</td></tr></table>";
    // 200000 empty spans after one small table, read with ReadLimits whose second value is 1 <<
    // 20.
    for (int i = 0; i < 200000; ++i)
        padding += "<span class=pad></span>";
    expectRefused(padding, "far more markup than the cells", {MemoryBudget::kDefaultLimit, 1 << 20});
    // Twenty thousand one-cell rows against a memory budget of 1 << 20.
    QByteArray many = "<table>";
    for (int i = 0; i < 20000; ++i)
        many += "<tr><td>ชื่อ " + QByteArray::number(i) + "</td></tr>";
    expectRefused(many + "</table>", "too large to load", {1 << 20});
}

} // namespace
} // namespace sabrel::workbook
