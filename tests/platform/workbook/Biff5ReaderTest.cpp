// Excel 5.0/95 workbooks (BIFF5): 8-bit text in the workbook's code page, no shared strings.
#include "TestFiles.h"
#include "XlsTestSupport.h"

#include "platform/workbook/CellText.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsFormat.h"

#include <QFile>
#include <QStringDecoder>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

namespace sabrel::workbook {
namespace {

using test::Body;
using test::fixture;
using test::Records;

constexpr std::uint16_t kBiff5 = 0x0500;

// "จองสำเร็จ", "กรุงเทพ" and " : 42" in Windows-874.
const char* const kBooked = "\xA8\xCD\xA7\xCA\xD3\xE0\xC3\xE7\xA8";
const char* const kBangkok = "\xA1\xC3\xD8\xA7\xE0\xB7\xBE";

Body cell(std::uint16_t row, std::uint16_t column, std::uint16_t xf = 15) {
    return Body().u16(row).u16(column).u16(xf);
}

// A cell's 8-bit text with its two-byte count.
Body label(std::uint16_t row, std::uint16_t column, const char* bytes) {
    return cell(row, column).u16(std::uint16_t(std::strlen(bytes))).latin(bytes);
}

// A workbook of one sheet whose name (8-bit, in the workbook's code page) is `name`.
std::vector<std::uint8_t> namedSheetStream(const Records& globals, const char* name, const Records& cells) {
    Records head;
    head.add(0x0809, test::bof(kBiff5, 0x0005)).append(globals);
    const std::size_t length = std::strlen(name);
    const std::size_t entry = head.bytes.size() + 4 + 7 + length + 4;
    head.add(0x0085, Body().u32(std::uint32_t(entry)).u8(0).u8(0).u8(std::uint8_t(length)).latin(name));
    head.add(0x000A, {});
    head.add(0x0809, test::bof(kBiff5, 0x0010)).append(cells).add(0x000A, {});
    return head.bytes;
}

QString cellTextAt(const Workbook& book, int row, int column) {
    const Row* r = book.sheet(0).row(row);
    const Cell* c = r ? r->cell(column) : nullptr;
    return c ? cellText(book, *c) : QStringLiteral("(none)");
}

// Every record whose BIFF5 form differs: CODEPAGE, FORMAT, BOUNDSHEET, LABEL, RSTRING, and a formula whose
// text comes in a STRING record that runs on into a CONTINUE record without a flags byte.
TEST(Biff5Reader, ReadsTextRecordsInTheWorkbooksCodePage) {
    QTemporaryDir dir;
    Records globals;
    globals.add(0x0042, Body().u16(874));
    globals.add(0x041E, Body().u16(164).u8(8).latin("d/m/yyyy"));
    for (int i = 0; i < 16; ++i)
        globals.add(0x00E0, Body().u16(0).u16(0).u16(0).u16(0).u32(0).u32(0));
    globals.add(0x00E0, Body().u16(0).u16(164).u16(0).u16(0).u32(0).u32(0)); // xf 16: the date
    Records cells;
    cells.add(0x0204, label(0, 0, kBooked));
    cells.add(0x00D6, label(0, 1, kBangkok).u8(1).u8(0).u8(0)); // one formatting run
    cells.add(0x0204, label(0, 2, "\xDB"));                     // a byte that Windows-874 leaves undefined
    cells.add(0x0203, cell(1, 0).f64(1103700012345));
    cells.add(0x0203, cell(1, 1, 16).f64(44362));
    cells.add(0x027E, cell(1, 2).u32((12345u << 2) | 2));
    cells.add(0x0205, cell(1, 3).u8(1).u8(0));
    cells.add(0x0006, cell(2, 0).u16(0).u16(0).u16(0).u16(0xFFFF).u16(0).u32(0).u16(0));
    cells.add(0x0207, Body().u16(std::uint16_t(std::strlen(kBooked) + 5)).latin(kBooked).latin(" : "));
    cells.add(0x003C, Body().latin("42"));
    cells.add(0x0006, cell(2, 1).f64(5).u16(0).u32(0).u16(0));
    const Workbook book =
        readXls(test::compoundFile(dir, namedSheetStream(globals, "\xC3\xD2\xC2\xAA\xD7\xE8\xCD", cells)));

    ASSERT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(book.sheet(0).name(), sabrel::test::u8("รายชื่อ"));
    const std::vector<std::tuple<int, int, const char*>> expected = {
        {0, 0, "จองสำเร็จ"},      {0, 1, "กรุงเทพ"},        {0, 2, "\uFFFD"},
        {1, 0, "1103700012345"}, {1, 1, "15/6/2564"},     {1, 2, "12345"},
        {1, 3, "TRUE"},          {2, 0, "จองสำเร็จ : 42"}, {2, 1, "5"},
    };
    for (const auto& [row, column, text] : expected)
        EXPECT_EQ(cellTextAt(book, row, column), sabrel::test::u8(text)) << row << "," << column;
    EXPECT_EQ(book.numberFormat(book.style(book.sheet(0).row(1)->cell(1)->style()).numberFormat),
              QStringLiteral("d/m/yyyy"));
}

// The same bytes under each code page; BIFF8 text is Unicode whatever its CODEPAGE record says.
TEST(Biff5Reader, TextFollowsTheCodePageRecord) {
    QTemporaryDir dir;
    // Where the platform has no converter for a code page, its text reads as Windows-1252.
    const auto orLatin = [](const char* name, const char* text) {
        return QStringDecoder(name).isValid() ? text : "¡é€";
    };
    struct Case {
        const char* what;
        std::optional<std::uint16_t> codePage;
        std::uint16_t version;
        const char* text;
    } cases[] = {
        {"no CODEPAGE record: the system's Windows-874", std::nullopt, kBiff5, "ก้€"},
        {"Windows-874", 874, kBiff5, "ก้€"},
        {"Windows-1252", 1252, kBiff5, "¡é€"},
        {"ASCII, read as Windows-1252", 367, kBiff5, "¡é€"},
        {"Windows-1251", 1251, kBiff5, orLatin("windows-1251", "Ўй\u0402")},
        {"Apple Roman", 0x8000, kBiff5, orLatin("macintosh", "°ÈÄ")},
        {"a code page nobody names", 12345, kBiff5, "¡é€"},
        {"BIFF8 with Windows-874", 874, 0x0600, "¡é\u0080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records globals;
        if (c.codePage)
            globals.add(0x0042, Body().u16(*c.codePage));
        Records cells;
        if (c.version == kBiff5)
            cells.add(0x0204, label(0, 0, "\xA1\xE9\x80"));
        else
            cells.add(0x0204, cell(0, 0).u16(3).u8(0).latin("\xA1\xE9\x80"));
        const Workbook book =
            readXls(test::compoundFile(dir, test::oneSheetStream(globals, cells, c.version)));
        EXPECT_EQ(cellTextAt(book, 0, 0), sabrel::test::u8(c.text));
    }
}

// Each record is checked against its BIFF5 form's fixed fields and its string against the record's end.
TEST(Biff5Reader, ForgedRecordsAreReportedAsDamage) {
    QTemporaryDir dir;
    const Records none;
    struct Case {
        std::string what;
        std::vector<std::uint8_t> stream;
    };
    std::vector<Case> cases = {
        {"label count one past its characters",
         test::oneSheetStream(none, Records().add(0x0204, cell(0, 0).u16(4).latin("abc")), kBiff5)},
        {"label count past the end",
         test::oneSheetStream(none, Records().add(0x0204, cell(0, 0).u16(50).latin("abc")), kBiff5)},
        {"format string past the end",
         test::oneSheetStream(Records().add(0x041E, Body().u16(164).u8(20).latin("0.00")), none, kBiff5)},
        {"STRING without its CONTINUE",
         test::oneSheetStream(
             none,
             Records()
                 .add(0x0006, cell(0, 0).u16(0).u16(0).u16(0).u16(0xFFFF).u16(0).u32(0).u16(0))
                 .add(0x0207, Body().u16(10).latin("abc")),
             kBiff5)},
    };
    {
        Records r;
        r.add(0x0809, test::bof(kBiff5, 0x0005));
        r.add(0x0085, Body().u32(100).u8(0).u8(0).u8(9).latin("S"));
        r.add(0x000A, {});
        cases.push_back({"sheet name past the end", r.bytes});
    }
    // Records one byte shorter than their BIFF5 fixed fields, as the stream's last bytes.
    const std::pair<std::uint16_t, std::uint16_t> shortGlobals[] = {{0x0085, 6}, {0x041E, 2}, {0x0042, 1}};
    for (const auto& [type, length] : shortGlobals) {
        Records r;
        r.add(0x0809, test::bof(kBiff5, 0x0005)).add(type, std::vector<std::uint8_t>(length, 0));
        cases.push_back(
            {"globals record " + std::to_string(type) + " of " + std::to_string(length), r.bytes});
    }
    const std::pair<std::uint16_t, std::uint16_t> shortCells[] = {{0x0204, 7}, {0x00D6, 7}, {0x0207, 1}};
    for (const auto& [type, length] : shortCells) {
        std::vector<std::uint8_t> s = test::oneSheetStream(none, none, kBiff5);
        s.resize(s.size() - 4); // the sheet's EOF
        const auto cut = Records().add(type, std::vector<std::uint8_t>(length, 0)).bytes;
        s.insert(s.end(), cut.begin(), cut.end());
        cases.push_back({"sheet record " + std::to_string(type) + " of " + std::to_string(length), s});
    }
    for (const Case& c : cases)
        test::expectDamaged(test::compoundFile(dir, c.stream), c.what);
}

// Cell texts are charged to the budget like BIFF8's: 10,000 labels of 500 characters take some 10 MiB, the
// cells and rows around them a fifth of that, and the file's 5 MiB are held while they are read.
TEST(Biff5Reader, MemoryBudgetCountsTheTexts) {
    QTemporaryDir dir;
    Records cells;
    const std::string text(495, 'x');
    for (std::uint16_t r = 0; r < 10000; ++r)
        cells.add(0x0204, label(r, 0, (text + std::to_string(1000 + r)).c_str()));
    const QString path = test::compoundFile(dir, test::oneSheetStream({}, cells, kBiff5));
    MemoryBudget small(14 << 20);
    try {
        readXls(path, small);
        ADD_FAILURE() << "loaded within 14 MiB";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.what(), "The workbook \"" + path.toStdString() + "\" is too large to load");
    }
    MemoryBudget ample(64 << 20);
    const Workbook book = readXls(path, ample);
    EXPECT_EQ(book.sheet(0).rowCount(), 10000);
    EXPECT_EQ(book.sheet(0).row(9999)->cell(0)->text().size(), 500);
}

// The Book stream of a compound file.
std::vector<std::uint8_t> bookStream(const QString& path) {
    gsf_init();
    GsfInput* file = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    EXPECT_NE(file, nullptr);
    GsfInfile* ole = file ? gsf_infile_msole_new(file, nullptr) : nullptr;
    GsfInput* book = ole ? gsf_infile_child_by_name(ole, "Book") : nullptr;
    std::vector<std::uint8_t> bytes;
    if (book) {
        bytes.resize(std::size_t(gsf_input_size(book)));
        EXPECT_NE(gsf_input_read(book, bytes.size(), bytes.data()), nullptr);
        g_object_unref(book);
    }
    if (ole)
        g_object_unref(ole);
    if (file)
        g_object_unref(file);
    return bytes;
}

// Gnumeric writes Excel 95 and 97 records side by side; the BIFF8 ones are read, and both say the same.
TEST(Biff5Reader, BothStreamsOfADualFileReadAlike) {
    const QString path = fixture("gnumeric_dual.xls");
    const Workbook biff8 = readXls(path);
    const std::vector<std::uint8_t> book = bookStream(path);
    ASSERT_FALSE(book.empty());
    MemoryBudget budget;
    const Workbook biff5 = readXlsStream(book, budget);
    EXPECT_EQ(biff5.sheet(0).name(), sabrel::test::u8("รายชื่อ"));
    testing::expectSameWorkbook(biff8, biff5);
}

} // namespace
} // namespace sabrel::workbook
