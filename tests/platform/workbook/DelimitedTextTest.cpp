/*
 * Checks readDelimitedText, which turns delimited text into a one-sheet Workbook named after its
 * second argument. The tests cover which delimiter it picks, how quotes and line ends split
 * fields, which byte encodings it decodes and which inputs it refuses. read and expectRefused wrap
 * the reader, so each case passes only bytes and, where needed, ReadLimits. testing::expectRefused
 * is handed the call and a fragment of the expected refusal.
 */
#include "TextGrid.h"

#include "platform/text/CodePage.h"
#include "platform/workbook/DelimitedTextFormat.h"

#include <gmock/gmock.h>

namespace sabrel::workbook {
namespace {

using testing::grid;
using testing::textGrid;

Workbook read(const QByteArray& text, const ReadLimits& limits = {}) {
    return readDelimitedText(text, QStringLiteral("list"), limits);
}

void expectRefused(const QByteArray& text, const char* fragment, const ReadLimits& limits = {}) {
    testing::expectRefused([&] { read(text, limits); }, fragment);
}

TEST(DelimitedText, TheDelimiterThatSplitsEveryLineAlike) {
    // The chosen delimiter gives every line the same field count. In the semicolon case the
    // semicolon splits both lines into three, while the comma splits only the second. When no
    // candidate fits every line, as in the one-column case, each line stays a single field.
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<std::vector<QString>> cells;
    } cases[] = {
        {"comma", "CID,date\n1234567890123,15/06/2564\n",
         grid({{"CID", "date"}, {"1234567890123", "15/06/2564"}})},
        {"semicolon with decimal commas", "a;b;c\n1,5;2;3,25\n7;8;9\n",
         grid({{"a", "b", "c"}, {"1,5", "2", "3,25"}, {"7", "8", "9"}})},
        {"tab with commas in the text", "name\tnote\nสมชาย\tมา, ไป\nสมหญิง\tx\n",
         grid({{"name", "note"}, {"สมชาย", "มา, ไป"}, {"สมหญิง", "x"}})},
        {"a quoted delimiter does not split", "\"a,b\";c\n\"d,e\";f\n", grid({{"a,b", "c"}, {"d,e", "f"}})},
        {"one column", "01234\n1234567890123\nกรุงเทพ, ไทย\n",
         grid({{"01234"}, {"1234567890123"}, {"กรุงเทพ, ไทย"}})},
        {"a single line", "x;y;z", grid({{"x", "y", "z"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workbook book = read(c.text);
        ASSERT_EQ(book.sheetCount(), 1);
        EXPECT_EQ(book.sheet(0).name(), QStringLiteral("list"));
        EXPECT_EQ(textGrid(book, book.sheet(0)), c.cells);
    }
}

// Fields are kept character for character, blanks and leading zeros included. An empty field,
// quoted or not, leaves a hole rather than an empty cell. A quote is special only at the start of
// a field, and an unclosed quote swallows the rest of the input, final line end included.
TEST(DelimitedText, FieldsAsTyped) {
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<std::vector<QString>> cells;
    } cases[] = {
        {"doubled quotes and line breaks", "\"say \"\"hi\"\"\",\"two\r\nlines\",\"lf\nonly\"\r\n",
         grid({{"say \"hi\"", "two\nlines", "lf\nonly"}})},
        {"text after a closing quote", "\"a\"b,c\n", grid({{"ab", "c"}})},
        {"a quote inside a field is a character", "5\" disk,x\n", grid({{"5\" disk", "x"}})},
        {"a quote never closed takes the rest", "a,\"open\nrest,of\n", grid({{"a", "open\nrest,of\n"}})},
        {"blanks kept", " a , b \n", grid({{" a ", " b "}})},
        {"empty fields leave no cell", "a,,c,\n,,,d\n",
         grid({{"a", nullptr, "c"}, {nullptr, nullptr, nullptr, "d"}})},
        {"quoted empty field", "\"\",b\n", grid({{nullptr, "b"}})},
        {"blank lines keep their rows", "a,b\n\n\nc,d\n\n", grid({{"a", "b"}, {}, {}, {"c", "d"}})},
        {"CR line ends", "a,b\rc,d\r", grid({{"a", "b"}, {"c", "d"}})},
        {"nothing typed as a number or date", "007,1e3,TRUE,=1+1,15/6/2564\n",
         grid({{"007", "1e3", "TRUE", "=1+1", "15/6/2564"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workbook book = read(c.text);
        EXPECT_EQ(textGrid(book, book.sheet(0)), c.cells);
        // No field is parsed as a number, date, Boolean or formula; each cell that exists is Text.
        for (const Row& row : book.sheet(0).rows()) {
            for (const Cell& cell : row.cells())
                EXPECT_EQ(cell.type(), ValueType::Text);
        }
    }
}

TEST(DelimitedText, Encodings) {
    const QString line = QString::fromUtf8("จองสำเร็จ,กรุงเทพ\r\n");
    // Builds a UTF-16 file by hand: the byte order mark, then each code unit as two bytes in the
    // chosen order.
    const auto utf16 = [&](bool bigEndian) {
        QByteArray out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const QChar c : line) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
        }
        return out;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", line.toUtf8()},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + line.toUtf8()},
        {"UTF-16 LE", utf16(false)},
        {"UTF-16 BE", utf16(true)},
        {"Windows-874", text::toAnsi(line)},
    };
    // All five byte forms must yield the same two fields, so the reader tells the encoding from
    // the bytes alone; the Windows-874 form carries no mark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workbook book = read(c.bytes);
        EXPECT_EQ(textGrid(book, book.sheet(0)), grid({{"จองสำเร็จ", "กรุงเทพ"}}));
    }
}

TEST(DelimitedText, HostileTextIsRefused) {
    // A field over 1 MB is refused whether it sits after an unclosed quote or runs unquoted
    // through the whole input.
    expectRefused("a,\"" + QByteArray(1100000, 'x'), "a field longer than");
    expectRefused(QByteArray(1100000, 'x'), "a field longer than");
    // A value beyond the last column is lost unless refused; empty padding there is harmless.
    expectRefused("a" + QByteArray(16384, ',') + "b\n", "beyond the last column");
    // With 16384 commas above, b lands at column index 16384, one past the last column. Here 20000
    // commas with nothing after them leave only the cell a.
    EXPECT_EQ(read("a" + QByteArray(20000, ',') + "\n").sheet(0).row(0)->cells().size(), 1u);
    // 1048576 line ends put x at row index 1048576, one past the last row.
    expectRefused(QByteArray(1048576, '\n') + "x\n", "beyond the last row");
    // Empty fields and lines by the million yield nothing for the work they cost.
    expectRefused("a;b\n" + QByteArray(8 << 20, ';'), "far more text than the cells",
                  {MemoryBudget::kDefaultLimit, 1 << 20});
    expectRefused(QByteArray(8 << 20, '\n'), "far more text than the cells",
                  {MemoryBudget::kDefaultLimit, 1 << 20});
    // Twenty thousand real rows against a budget of 1 << 20 in place of
    // MemoryBudget::kDefaultLimit must be refused as too large.
    QByteArray many;
    for (int i = 0; i < 20000; ++i)
        many += "ชื่อ " + QByteArray::number(i) + ",x\n";
    expectRefused(many, "too large to load", {1 << 20});
}

} // namespace
} // namespace sabrel::workbook
