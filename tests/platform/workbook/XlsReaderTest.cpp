/*
 * Tests for the .xls reader. Some tests read real files from other writers and check cell types,
 * values and number formats through expectCells. Others build BIFF record streams by hand with
 * Body and Records, wrap them in a compound file (test::compoundFile, or libgsf directly in
 * compoundWithStreams), and read them back. Files of other formats must raise UnsupportedFormat,
 * while encrypted, forged, truncated or bit-flipped files must end in a WorkbookError. A
 * MemoryBudget passed to readXls or readXlsStream stops loads that allocate too much, with
 * TooLarge or a fixed "too large to load" message.
 */
#include "XlsTestSupport.h"

#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsFormat.h"

#include <QFile>
#include <gmock/gmock.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <limits>
#include <random>

namespace sabrel::workbook {
namespace {

using test::Body;
using test::fixture;
using test::Records;
using ::testing::DoubleNear;
using ::testing::HasSubstr;

// One cell as a test expects it. For Boolean cells `number` holds 1 or 0. Text and Error cells
// carry 0 there and their wording in `text`. `format` is the number-format string the cell's style
// resolves to.
struct Expected {
    int row;
    int column;
    ValueType type;
    double number;
    const char* text;
    const char* format;
};

// Checks each expected cell in turn. The ASSERTs return from this function, so a missing row or
// cell ends the check and later entries go unchecked.
void expectCells(const Workbook& book, const Sheet& sheet, const std::vector<Expected>& cells) {
    for (const Expected& e : cells) {
        // Names the cell in any failure, since one call checks many cells.
        SCOPED_TRACE("row " + std::to_string(e.row) + " column " + std::to_string(e.column));
        const Row* row = sheet.row(e.row);
        ASSERT_NE(row, nullptr);
        const Cell* cell = row->cell(e.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->type(), e.type);
        // Compared with a tolerance because values such as 44362 + 49530/86400 are not exact in
        // binary.
        EXPECT_THAT(cell->number(), DoubleNear(e.number, 1e-9));
        EXPECT_EQ(cell->text(), QString::fromUtf8(e.text));
        // The format is reached in two steps: from the cell's style index to the style, then from
        // its numberFormat id to the format string.
        EXPECT_EQ(book.numberFormat(book.style(cell->style()).numberFormat), QString::fromUtf8(e.format));
    }
}

// The writeexcel_types fixture holds three sheets, one of them with a Thai name and one empty. It
// covers every value type, dates and times in several formats, and formulas.
TEST(XlsReader, ReadsEveryKindOfCellFromAnotherWriter) {
    const Workbook book = readXls(fixture("writeexcel_types.xls"));
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(book.sheet(0).name(), QStringLiteral("Bookings"));
    EXPECT_EQ(book.sheet(1).name(), QString::fromUtf8("ชีตสอง"));
    EXPECT_EQ(book.sheet(2).name(), QStringLiteral("Empty"));
    // Index 1 is the second sheet, "ชีตสอง", so the active sheet is read from the file and not
    // taken as the first one.
    EXPECT_EQ(book.activeSheetIndex(), 1);
    EXPECT_EQ(book.dateSystem(), DateSystem::From1900);

    const Sheet& sheet = book.sheet(0);
    using enum ValueType;
    // The fraction 49530/86400 is 13:45:30 (13·3600 + 45·60 + 30 = 49530 seconds), which the
    // d/m/yyyy h:mm:ss format shows. The 0.5 under h:mm:ss is noon. Column 255 is the last column
    // a BIFF8 sheet has.
    expectCells(book, sheet,
                {
                    {0, 0, Text, 0, "CID", "General"},
                    {0, 4, Text, 0, "ผลการจอง", "General"},
                    {1, 0, Number, 1234567890123, "", "General"},
                    {1, 1, Number, 44362, "", "d/m/yyyy"},
                    {1, 2, Text, 0, "12345", "General"},
                    {1, 3, Text, 0, "09:00", "General"},
                    {1, 4, Text, 0, "จองสำเร็จ : 42", "General"},
                    {2, 0, Number, 3.25, "", "0.00"},
                    {2, 1, Number, 44362 + 49530.0 / 86400, "", "d/m/yyyy h:mm:ss"},
                    {2, 2, Number, -7, "", "General"},
                    {2, 3, Number, 0.5, "", "h:mm:ss"},
                    // Formulas come back as their cached results.
                    {3, 0, Number, 3, "", "General"},
                    {3, 1, Text, 0, "ab", "General"},
                    {3, 2, Boolean, 1, "", "General"},
                    {3, 3, Error, 0, "#DIV/0!", "General"},
                    {5, 2, Blank, 0, "", "General"},
                    {5, 255, Number, 0.1, "", "General"},
                });
    // No record mentions row 4, so no Row is stored for it. rowCount is the last index plus one: 5
    // + 1 = 6.
    EXPECT_EQ(sheet.row(4), nullptr);
    EXPECT_EQ(sheet.row(0)->cell(2), nullptr);
    EXPECT_EQ(sheet.rowCount(), 6);

    const Sheet& thai = book.sheet(1);
    // Row 65535 is the last row BIFF8 can address.
    expectCells(book, thai, {{0, 0, Text, 0, "สวัสดี", "General"}, {65535, 0, Number, 1, "", "General"}});
    // rowCount is 65536 while rows() holds only the two stored rows, so nothing is filled in for
    // the gap.
    EXPECT_EQ(thai.rowCount(), 65536);
    EXPECT_EQ(thai.rows().size(), 2u);
    EXPECT_EQ(book.sheet(2).rowCount(), 0);
}

// Booleans and errors as BOOLERR-style cells from xlwt, plus a date under the upper-case format
// code D/M/YYYY, which is kept as written.
TEST(XlsReader, ReadsBooleanAndErrorRecords) {
    const Workbook book = readXls(fixture("xlwt_flags.xls"));
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(book.activeSheetIndex(), 1);
    using enum ValueType;
    expectCells(book, book.sheet(0),
                {
                    {0, 0, Boolean, 1, "", "General"},
                    {0, 1, Boolean, 0, "", "General"},
                    {1, 0, Error, 0, "#N/A", "General"},
                    {1, 1, Error, 0, "#DIV/0!", "General"},
                    {2, 0, Number, 42, "", "General"},
                    {2, 1, Number, 0.5, "", "General"},
                    {3, 0, Number, 44362, "", "D/M/YYYY"},
                    {3, 1, Text, 0, "ไทย", "General"},
                });
}

// The 1904 date system is read from the file. Serial numbers come back as stored and are not
// shifted to the 1900 system.
TEST(XlsReader, Reads1904DateSystem) {
    const Workbook book = readXls(fixture("writeexcel_1904.xls"));
    EXPECT_EQ(book.dateSystem(), DateSystem::From1904);
    using enum ValueType;
    expectCells(book, book.sheet(0),
                {{0, 0, Number, 42900, "", "d/m/yyyy"}, {0, 1, Number, 44362, "", "General"}});
}

// 400 rows of two strings each make a shared string table longer than one record, so it is split
// over CONTINUE records. Every string must come back whole and in order.
TEST(XlsReader, ReadsSharedStringsContinuedAcrossRecords) {
    const Workbook book = readXls(fixture("writeexcel_longsst.xls"));
    const Sheet& sheet = book.sheet(0);
    ASSERT_EQ(sheet.rowCount(), 400);
    for (int i = 0; i < 400; ++i) {
        const Row* row = sheet.row(i);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->cells().size(), 2u);
        EXPECT_EQ(row->cells()[0].text(), QStringLiteral("row %1").arg(i));
        EXPECT_EQ(row->cells()[1].text(), QString::fromUtf8("แถวที่ %1 ภาษาไทย").arg(i));
    }
}

// Cells out of order and repeated, RK in all four forms, MULRK, MULBLANK, a ROW record without cells,
// inline LABEL strings and a formula whose text comes in a STRING record.
TEST(XlsReader, ReadsHandMadeRecords) {
    QTemporaryDir dir;
    Records cells;
    // ROW (0x0208) for row 7 with no cells after it. The sheet still gets an empty row 7, and
    // rowCount becomes 8.
    cells.add(0x0208, Body().u16(7).u16(0).u16(0).u16(255).u16(0).u16(0).u32(0x000F0100));
    // NUMBER at row 2, column 1 with style 15. A later RK at the same place must replace it rather
    // than add a second cell.
    cells.add(0x0203, Body().u16(2).u16(1).u16(15).f64(1));
    cells.add(0x0203, Body().u16(0).u16(0).u16(15).f64(2));
    // RK with both low bits clear holds the top 32 bits of a double, and 0x3FF80000 is 1.5.
    cells.add(0x027E, Body().u16(2).u16(1).u16(15).u32(0x3FF80000)); // 1.5, replaces the 1 above
    // The same bits with bit 0 set mean divide by 100, so 1.5 / 100 = 0.015.
    cells.add(0x027E, Body().u16(0).u16(1).u16(15).u32(0x3FF80001)); // 1.5 / 100
    // MULRK: row 1, first column 2, then (style, RK) pairs, then last column 3. With bit 1 set the
    // upper 30 bits are a signed integer: -5·4 | 2 gives -5. With both bits set, 1234 / 100 gives
    // 12.34.
    cells.add(0x00BD, Body()
                          .u16(1)
                          .u16(2)
                          .u16(15)
                          .u32(std::uint32_t(-5 * 4) | 2) // -5
                          .u16(15)
                          .u32((1234u << 2) | 3) // 12.34
                          .u16(3));
    // MULBLANK: row 1, first column 5, two style indexes, last column 6. Blanks appear at columns
    // 5 and 6, which brings row 1 to the four cells checked below.
    cells.add(0x00BE, Body().u16(1).u16(5).u16(15).u16(15).u16(6));
    // LABEL with an inline string. The length is 3, and flag 0 means one byte per character.
    cells.add(0x0204, Body().u16(3).u16(0).u16(15).u16(3).u8(0).latin("abc"));
    // Flag 1 means two bytes per character, here the two Thai code points.
    cells.add(0x0204, Body().u16(3).u16(1).u16(15).u16(2).u8(1).u16(0x0E44).u16(0x0E17)); // ไท
    // FORMULA whose eight result bytes start with 0 and end in 0xFFFF, which marks a string
    // result. The text is not in this record but in the STRING record that follows.
    cells.add(0x0006, Body().u16(4).u16(0).u16(15).u16(0).u16(0).u16(0).u16(0xFFFF).u16(0).u32(0).u16(0));
    // The STRING record that completes the formula above: two one-byte characters.
    cells.add(0x0207, Body().u16(2).u8(0).latin("ok"));
    const Workbook book = readXls(test::compoundFile(dir, test::oneSheetStream({}, cells)));

    const Sheet& sheet = book.sheet(0);
    EXPECT_EQ(sheet.rowCount(), 8);
    std::vector<int> rowIndexes;
    for (const Row& r : sheet.rows())
        rowIndexes.push_back(r.index());
    // Rows come out in ascending order, although the records arrived as rows 7, 2, 0 and so on.
    // Rows 5 and 6 have no records and no rows.
    EXPECT_EQ(rowIndexes, (std::vector<int>{0, 1, 2, 3, 4, 7}));
    // The lone ROW record gives a row that exists but holds no cells.
    EXPECT_TRUE(sheet.row(7)->cells().empty());
    using enum ValueType;
    expectCells(book, sheet,
                {
                    {0, 0, Number, 2, "", "General"},
                    {0, 1, Number, 0.015, "", "General"},
                    {1, 2, Number, -5, "", "General"},
                    {1, 3, Number, 12.34, "", "General"},
                    {1, 5, Blank, 0, "", "General"},
                    {1, 6, Blank, 0, "", "General"},
                    {2, 1, Number, 1.5, "", "General"},
                    {3, 0, Text, 0, "abc", "General"},
                    {3, 1, Text, 0, "ไท", "General"},
                    {4, 0, Text, 0, "ok", "General"},
                });
    EXPECT_EQ(sheet.row(1)->cells().size(), 4u);
}

// SheetJS writes NaN into NUMBER records where a field held no number. A number that is not finite, in any
// record that carries one, reads as #NUM!, so that the workbook can be saved as .xlsx again (which refused
// it: "holds no finite number").
TEST(XlsReader, NumbersThatAreNotFiniteReadAsNumError) {
    QTemporaryDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Records cells;
    cells.add(0x0203, Body().u16(0).u16(0).u16(15).f64(nan));
    cells.add(0x0203, Body().u16(0).u16(1).u16(15).f64(inf));
    cells.add(0x0203, Body().u16(0).u16(2).u16(15).f64(-inf));
    // RK whose double bits 0x7FF80000 are a NaN.
    cells.add(0x027E, Body().u16(0).u16(3).u16(15).u32(0x7FF80000)); // RK NaN
    // 0xFFF0... is minus infinity, and dividing it by 100 (bit 0) leaves it infinite.
    cells.add(0x027E, Body().u16(0).u16(4).u16(15).u32(0xFFF00001)); // RK -Infinity / 100
    // MULRK with +infinity at column 5 and 1.0 at column 6. Only the non-finite entry turns into
    // #NUM!.
    cells.add(0x00BD, Body().u16(0).u16(5).u16(15).u32(0x7FF00000).u16(15).u32(0x3FF00000).u16(6)); // MULRK
    // A FORMULA record with a numeric cached result, zero options, zero chain and an empty
    // formula.
    const auto formula = [](std::uint16_t column, double result) {
        return Body().u16(0).u16(column).u16(15).f64(result).u16(0).u32(0).u16(0);
    };
    cells.add(0x0006, formula(7, nan));
    cells.add(0x0006, formula(8, -inf));
    cells.add(0x0006, formula(9, 2.5));
    const Workbook book = readXls(test::compoundFile(dir, test::oneSheetStream({}, cells)));

    using enum ValueType;
    expectCells(book, book.sheet(0),
                {
                    {0, 0, Error, 0, "#NUM!", "General"},
                    {0, 1, Error, 0, "#NUM!", "General"},
                    {0, 2, Error, 0, "#NUM!", "General"},
                    {0, 3, Error, 0, "#NUM!", "General"},
                    {0, 4, Error, 0, "#NUM!", "General"},
                    {0, 5, Error, 0, "#NUM!", "General"},
                    {0, 6, Number, 1, "", "General"},
                    {0, 7, Error, 0, "#NUM!", "General"},
                    {0, 8, Error, 0, "#NUM!", "General"},
                    {0, 9, Number, 2.5, "", "General"},
                });
    // With every non-finite number turned into #NUM!, the .xlsx writer accepts the workbook.
    EXPECT_NO_THROW(saveWorkbook(book, dir.filePath(QStringLiteral("again.xlsx"))));
}

// A path that cannot be opened must raise a WorkbookError naming it. UnsupportedFormat is caught
// first, so a format refusal fails the test even where it is also a WorkbookError.
TEST(XlsReader, FileThatCannotBeOpenedIsNamed) {
    try {
        readXls(QStringLiteral("/nonexistent/folder/book.xls"));
        FAIL() << "no error";
    } catch (const UnsupportedFormat&) {
        FAIL() << "a missing file is no format question";
    } catch (const WorkbookError& e) {
        EXPECT_THAT(e.what(), HasSubstr("/nonexistent/folder/book.xls"));
    }
}

// A compound file at `name` in `dir` holding the given streams, in order.
QString compoundWithStreams(const QTemporaryDir& dir, const char* name,
                            const std::vector<std::pair<const char*, std::vector<std::uint8_t>>>& streams) {
    // The file is written through libgsf. Each child stream is written, closed and released before
    // the outfile is closed, because closing the outfile writes the directory and sector tables.
    const QString path = dir.filePath(QString::fromUtf8(name));
    GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    for (const auto& [stream, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, stream, FALSE);
        gsf_output_write(child, bytes.size(), bytes.data());
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(sink);
    return path;
}

// A compound file with one stream of the given name.
QString compoundWithStream(const QTemporaryDir& dir, const char* stream) {
    // The stream holds the five bytes "hello", so any name other than a workbook stream leaves
    // nothing the reader can use.
    return compoundWithStreams(dir, "other.doc", {{stream, Body().latin("hello")}});
}

// Stream names in a compound file are compared without regard to case, and some writers put BIFF8
// records in a "Book" stream.
TEST(XlsReader, WorkbookStreamIsFoundWhateverItsCase) {
    QTemporaryDir dir;
    Records cells;
    cells.add(0x0203, Body().u16(0).u16(0).u16(15).f64(42));
    const std::vector<std::uint8_t> stream = test::oneSheetStream({}, cells);
    // Each spelling is written to the same path, named.xls, which is overwritten on every pass.
    for (const char* name : {"Workbook", "WORKBOOK", "workBook", "Book", "BOOK", "book"}) {
        const QString path = compoundWithStreams(dir, "named.xls", {{name, stream}});
        try {
            const Workbook book = readXls(path);
            ASSERT_EQ(book.sheetCount(), 1) << name;
            const Row* row = book.sheet(0).row(0);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->cells().at(0).number(), 42) << name;
        } catch (const WorkbookError& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
    // Where both are present, "Workbook" is the one.
    Records other;
    // A second stream holding 7, so that the result shows which stream was read.
    other.add(0x0203, Body().u16(0).u16(0).u16(15).f64(7));
    // "BOOK" is written first and "WorkBook" second. Reading 42 shows the choice goes by name, not
    // by order.
    const Workbook both = readXls(compoundWithStreams(
        dir, "both.xls", {{"BOOK", test::oneSheetStream({}, other)}, {"WorkBook", stream}}));
    EXPECT_EQ(both.sheet(0).row(0)->cells().at(0).number(), 42);
    // Excel 5 records in a "BOOK" stream, the name Excel 5 gave it.
    const Workbook biff5 =
        readXls(compoundWithStreams(dir, "biff5.xls", {{"BOOK", test::oneSheetStream({}, cells, 0x0500)}}));
    EXPECT_EQ(biff5.sheet(0).row(0)->cells().at(0).number(), 42);
}

// An .xlsx saved with a password is a compound file holding the encrypted package; whatever its name,
// loading it says what an encrypted .xls says.
TEST(XlsReader, PasswordProtectedPackageIsRefusedLikeAnEncryptedXls) {
    QTemporaryDir dir;
    Records globals;
    // A FILEPASS record (0x002F) in the globals marks the .xls as encrypted. Its message is the
    // reference wording.
    globals.add(0x002F, Body().u16(1).u16(1).u16(1));
    const QString xls = test::compoundFile(dir, test::oneSheetStream(globals, {}), "locked.xls");
    // An EncryptionInfo stream: a small header followed by XML.
    const std::vector<std::uint8_t> info = Body().u16(4).u16(4).u32(0x40).latin("<encryption/>");
    // An EncryptedPackage stream: a size field, then bytes that stand for the encrypted content.
    const std::vector<std::uint8_t> package = Body().u32(100).u32(0).latin("ciphertext");
    // The names vary in extension and case, and one has none, so the reader must recognise the
    // package by its streams and not by the file name.
    for (const char* name : {"secret.xlsx", "secret.XLSX", "secret.xls", "secret"}) {
        const QString path = compoundWithStreams(dir, name,
                                                 {{"\x06"
                                                   "DataSpaces",
                                                   Body().u32(8)},
                                                  {"EncryptionInfo", info},
                                                  {"EncryptedPackage", package}});
        // Turns an outcome into one string: "loaded", the UnsupportedFormat text marked
        // "unsupported: ", or the WorkbookError text.
        const auto message = [](const QString& file) -> std::string {
            try {
                loadWorkbook(file);
                return "loaded";
            } catch (const UnsupportedFormat& e) {
                return std::string("unsupported: ") + e.what();
            } catch (const WorkbookError& e) {
                return e.what();
            }
        };
        std::string expected = message(xls);
        // The message names the file. The .xls path is swapped for this file's path so that only
        // the wording is compared.
        expected.replace(expected.find(xls.toStdString()), std::size_t(xls.size()), path.toStdString());
        EXPECT_EQ(message(path), expected) << name;
        EXPECT_THAT(expected, HasSubstr("protected by a password"));
    }
}

TEST(XlsReader, ContentOfAnotherFormatIsUnsupported) {
    QTemporaryDir dir;
    const auto file = [&](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    };
    // A compound file whose stream is only a BOF of the given version and kind, followed by an EOF
    // (0x000A).
    const auto stream = [&](const char* name, std::uint16_t version, std::uint16_t kind) {
        Records r;
        r.add(0x0809, test::bof(version, kind)).add(0x000A, {});
        return test::compoundFile(dir, r.bytes, name);
    };
    // Plain files that are not compound documents, a compound file without a workbook stream, and
    // BIFF streams of versions or kinds the reader does not take. Each must be refused as another
    // format, not as damage.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"empty file", file("empty.xls", {})},
        {"plain text", file("text.xls", "CID,Date\n1234567890123,15/06/2564\n")},
        {"zip archive", file("zip.xls", QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) + QByteArray(100, 'x'))},
        {"signature only", file("sig.xls", QByteArray("\xD0\xCF\x11\xE0", 4))},
        {"compound document without a Workbook stream", compoundWithStream(dir, "WordDocument")},
        {"Excel 4 version in a BOF", stream("biff4.xls", 0x0400, 0x0005)},
        {"worksheet without globals", stream("sheetonly.xls", 0x0600, 0x0010)},
        {"BIFF2 BOF",
         [&] {
             Records r;
             // A record of type 0x0009, the BIFF2 BOF, instead of 0x0809.
             r.add(0x0009, Body().u16(2).u16(0x10));
             return test::compoundFile(dir, r.bytes, "biff2.xls");
         }()},
    };
    for (const auto& [what, path] : cases)
        EXPECT_THROW(readXls(path), UnsupportedFormat) << what;
}

// Unlike the cases above, an encrypted workbook is this format, so it must raise a plain
// WorkbookError that mentions the password.
TEST(XlsReader, PasswordProtectedWorkbookIsRefusedClearly) {
    QTemporaryDir dir;
    Records globals;
    globals.add(0x002F, Body().u16(1).u16(1).u16(1));
    try {
        readXls(test::compoundFile(dir, test::oneSheetStream(globals, {})));
        FAIL() << "no error";
    } catch (const UnsupportedFormat&) {
        FAIL() << "an encrypted workbook is this format";
    } catch (const WorkbookError& e) {
        EXPECT_THAT(e.what(), HasSubstr("password"));
    }
}

// Records whose lengths, counts or offsets point past what is there.
TEST(XlsReader, ForgedRecordsAreReportedAsDamage) {
    QTemporaryDir dir;
    // An SST record (0x00FC) whose total and unique counts both equal `count`, followed by the
    // given string bytes.
    const auto sst = [](const Body& strings, std::uint32_t count) {
        Records r;
        std::vector<std::uint8_t> body = Body().u32(count).u32(count);
        body.insert(body.end(), strings.b.begin(), strings.b.end());
        r.add(0x00FC, body);
        return r;
    };
    const Records none;
    const auto sheetCells = [](std::uint16_t type, const Body& body) {
        Records r;
        r.add(type, body);
        return r;
    };
    struct Case {
        std::string what;
        std::vector<std::uint8_t> stream;
    };
    // Each body claims more than it holds. Examples: a length of 400 over a 14-byte body, a
    // 50-character string with 3 characters, 0xFFFF formatting runs, a 0xFFFFFFFF phonetic size,
    // string index 5 in a table of one, a palette count of 56 with two colours, a font name of
    // length 9 with 3 characters, and 2 merged ranges with one present.
    std::vector<Case> cases = {
        {"cell record length past the end",
         test::oneSheetStream(none, Records().raw(0x0203, 400, Body().u16(0).u16(0).u16(15).f64(1)))},
        {"number record too short", test::oneSheetStream(none, sheetCells(0x0203, Body().u16(0).u16(0)))},
        {"string longer than its record",
         test::oneSheetStream(sst(Body().u16(50).u8(0).latin("abc"), 1), none)},
        {"formatting runs past the end",
         test::oneSheetStream(sst(Body().u16(1).u8(0x08).u16(0xFFFF).latin("a"), 1), none)},
        {"phonetic data past the end",
         test::oneSheetStream(sst(Body().u16(1).u8(0x04).u32(0xFFFFFFFF).latin("a"), 1), none)},
        {"shared string index out of range",
         test::oneSheetStream(sst(Body().u16(1).u8(0).latin("a"), 1),
                              sheetCells(0x00FD, Body().u16(0).u16(0).u16(15).u32(5)))},
        {"formula shorter than its value",
         test::oneSheetStream(none, sheetCells(0x0006, Body().u16(0).u16(0).u16(15).f64(1)))},
        {"palette of more colours than its record holds",
         test::oneSheetStream(Records().add(0x0092, Body().u16(56).u32(0).u32(0)), none)},
        {"built-in style without its number",
         test::oneSheetStream(Records().add(0x0293, Body().u16(0x8000).u8(0)), none)},
        {"user-defined style name past its record",
         test::oneSheetStream(Records().add(0x0293, Body().u16(1).u16(20).u8(0).latin("ab")), none)},
        {"font name past its record",
         test::oneSheetStream(
             Records().add(
                 0x0031, Body().u16(200).u16(0).u16(0x7FFF).u16(400).u32(0).u16(0).u8(9).u8(0).latin("Ari")),
             none)},
        {"merged ranges past their record",
         test::oneSheetStream(none, sheetCells(0x00E5, Body().u16(2).u16(0).u16(1).u16(0).u16(1)))},
    };
    {
        std::vector<std::uint8_t> s = test::oneSheetStream(none, none);
        // The EOF is a 4-byte header with an empty body at the very end of the stream.
        s.resize(s.size() - 4); // the sheet's EOF
        cases.push_back({"sheet without EOF", s});
    }
    {
        Records r;
        r.add(0x0809, test::bof(0x0600, 0x0005));
        // BOUNDSHEET (0x0085) placing its sheet a million bytes in, far past the end of the
        // stream.
        r.add(0x0085, Body().u32(1000000).u8(0).u8(0).u8(1).u8(0).latin("S"));
        r.add(0x000A, {});
        cases.push_back({"sheet offset past the end", r.bytes});
    }
    {
        Records r;
        r.add(0x0809, test::bof(0x0600, 0x0005));
        cases.push_back({"globals without EOF", r.bytes});
    }
    // Records one byte shorter than their fixed fields, as the very last bytes of the stream where no
    // later record hides an overrun (the empty BOOLERR makes a stream of 61 bytes). The sanitizer build
    // sees any read past the body.
    const std::pair<std::uint16_t, std::uint16_t> shortSheetRecords[] = {
        {0x0205, 0},  {0x0205, 7}, {0x0203, 13}, {0x027E, 9}, {0x00FD, 9}, {0x0204, 7},  {0x00D6, 7},
        {0x0006, 19}, {0x0201, 5}, {0x00BD, 5},  {0x00BE, 5}, {0x0208, 1}, {0x0208, 15}, {0x0809, 3},
        {0x007D, 9},  {0x0055, 1}, {0x0099, 1},  {0x0225, 3}, {0x00E5, 1}, {0x023E, 1},  {0x0041, 7}};
    // The sheet's EOF is replaced by the short record, zero-filled, so it becomes the stream's
    // last bytes.
    for (const auto& [type, length] : shortSheetRecords) {
        std::vector<std::uint8_t> s = test::oneSheetStream(none, none);
        s.resize(s.size() - 4); // the sheet's EOF
        const auto cut = Records().add(type, std::vector<std::uint8_t>(length, 0)).bytes;
        s.insert(s.end(), cut.begin(), cut.end());
        cases.push_back(
            {"sheet record " + std::to_string(type) + " of " + std::to_string(length) + " bytes", s});
    }
    const std::pair<std::uint16_t, std::uint16_t> shortGlobalRecords[] = {
        {0x0022, 1}, {0x003D, 11}, {0x041E, 1},  {0x00E0, 3}, {0x00E0, 19},
        {0x0085, 7}, {0x00FC, 7},  {0x0031, 13}, {0x0293, 1}, {0x0092, 1}};
    for (const auto& [type, length] : shortGlobalRecords) {
        Records r;
        // Each short global record comes right after the globals' BOF, with nothing after it.
        r.add(0x0809, test::bof(0x0600, 0x0005)).add(type, std::vector<std::uint8_t>(length, 0));
        cases.push_back(
            {"globals record " + std::to_string(type) + " of " + std::to_string(length) + " bytes", r.bytes});
    }
    {
        Records r;
        r.add(0x0809, test::bof(0x0600, 0x0005));
        // Offset 4 lands just past the BOF's 4-byte header, inside its body, where no record
        // starts.
        r.add(0x0085, Body().u32(4).u8(0).u8(0).u8(1).u8(0).latin("S")); // the globals' own body
        r.add(0x000A, {});
        cases.push_back({"sheet offset not at a BOF", r.bytes});
    }
    {
        // Many sheets sharing one substream would make the reader walk it again and again.
        Records sheet;
        // One worksheet substream of 50 NUMBER records.
        sheet.add(0x0809, test::bof(0x0600, 0x0010));
        for (int i = 0; i < 50; ++i)
            sheet.add(0x0203, Body().u16(std::uint16_t(i)).u16(0).u16(15).f64(i));
        sheet.add(0x000A, {});
        Records head;
        head.add(0x0809, test::bof(0x0600, 0x0005));
        // The sheet starts right after the globals. That is the BOF record so far, plus 100
        // BOUNDSHEET records of 13 bytes (4-byte header and 9-byte body), plus the 4-byte EOF.
        const std::uint32_t at = std::uint32_t(head.bytes.size() + 100 * 13 + 4);
        for (int i = 0; i < 100; ++i)
            head.add(0x0085, Body().u32(at).u8(0).u8(0).u8(1).u8(0).latin("S"));
        head.add(0x000A, {}).append(sheet);
        cases.push_back({"sheets sharing one substream", head.bytes});
    }
    // Every case must end in the reader's damage error, not in a crash, a hang or another format.
    for (const Case& c : cases)
        test::expectDamaged(test::compoundFile(dir, c.stream), c.what);
}

// What the reader allocates counts against the budget: shared strings (a dozen times their bytes in the
// file), cells, and strings whose characters run on through many CONTINUE records.
TEST(XlsReader, MemoryBudgetCountsWhatTheLoadAllocates) {
    QTemporaryDir dir;
    Records blanks; // 100,000 blank cells in MULBLANK records: two bytes each in the file
    // 400 MULBLANK records, each covering columns 0 to 249 of its row: 400 × 250 = 100,000 cells.
    for (std::uint16_t row = 0; row < 400; ++row) {
        Body b;
        b.u16(row).u16(0);
        for (int column = 0; column < 250; ++column)
            b.u16(15);
        blanks.add(0x00BE, b.u16(249));
    }
    Records pieces; // one string of 30,000 characters, each in a CONTINUE record of its own
    {
        Records sst;
        // The SST declares one string of 30,000 one-byte characters but holds only "a". Each
        // following CONTINUE carries a flag byte and one more "b".
        sst.add(0x00FC, Body().u32(1).u32(1).u16(30000).u8(0).latin("a"));
        for (int i = 1; i < 30000; ++i)
            sst.add(0x003C, Body().u8(0).latin("b"));
        pieces = sst;
    }
    // Formatting records by the thousand: cell formats, fonts, rows with a format of their own, merged
    // ranges. Each is kept only as far as the budget allows.
    Records xfs, fonts, rows, merges;
    for (int i = 0; i < 50000; ++i) {
        // XF records (0x00E0), 50,000 of them in the globals.
        xfs.add(0x00E0, Body().u16(0).u16(0).u16(1).u8(0x20).u8(0).u8(0).u8(0).u32(0).u32(0).u16(0x20C0));
        // FONT records with a one-character name, 50,000 of them.
        fonts.add(0x0031, Body().u16(200).u16(0).u16(0x7FFF).u16(400).u32(0).u16(0).u8(1).u8(0).latin("A"));
    }
    for (int i = 0; i < 100000; ++i)
        rows.add(0x0208,
                 Body().u16(std::uint16_t(i)).u16(0).u16(0).u16(300).u16(0).u16(0).u16(0x0160).u16(15));
    // 100 MERGEDCELLS records of 1026 ranges each, which makes the 102,600 of the cases below.
    // Each range covers columns 0 to 1 of one row.
    for (int r = 0; r < 100; ++r) {
        Body b;
        b.u16(1026);
        for (int i = 0; i < 1026; ++i)
            b.u16(std::uint16_t(r * 1026 + i)).u16(std::uint16_t(r * 1026 + i)).u16(0).u16(1);
        merges.add(0x00E5, b);
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        std::uint64_t limit;
        bool loads;
    };
    // Read from the stream, so that the budget holds what the records cost alone.
    const Case formatting[] = {
        {"50,000 cell formats, small budget", test::oneSheetStream(xfs, {}), 1 << 20, false},
        {"50,000 cell formats, ample budget", test::oneSheetStream(xfs, {}), 4 << 20, true},
        {"50,000 fonts, small budget", test::oneSheetStream(fonts, {}), 4 << 20, false},
        {"50,000 fonts, ample budget", test::oneSheetStream(fonts, {}), 16 << 20, true},
        {"100,000 hidden rows, small budget", test::oneSheetStream({}, rows), 3 << 20, false},
        {"100,000 hidden rows, ample budget", test::oneSheetStream({}, rows), 16 << 20, true},
        {"102,600 merged ranges, small budget", test::oneSheetStream({}, merges), 1 << 20, false},
        {"102,600 merged ranges, ample budget", test::oneSheetStream({}, merges), 8 << 20, true},
    };
    // Each case must either load within its limit or stop with TooLarge, as `loads` says. Any
    // other exception leaves this loop and fails the test.
    for (const Case& c : formatting) {
        MemoryBudget budget(c.limit);
        try {
            readXlsStream(c.stream, budget);
            // Prints the bytes charged when a case loads where it should not, to show how far off
            // the limit is.
            EXPECT_TRUE(c.loads) << c.what << ": loaded, " << budget.used() << " bytes charged";
        } catch (const TooLarge&) {
            EXPECT_FALSE(c.loads) << c.what;
        }
    }
    // These go through a file, and a refusal must come as a WorkbookError with the exact wording
    // checked below. The string in 30,000 pieces must still load under 1 MiB.
    const Case cases[] = {
        {"100,000 tiny shared strings, small budget", test::tinySharedStrings(100000), 3 << 20, false},
        {"100,000 tiny shared strings, ample budget", test::tinySharedStrings(100000), 16 << 20, true},
        {"100,000 blank cells, small budget", test::oneSheetStream({}, blanks), 4 << 20, false},
        {"100,000 blank cells, ample budget", test::oneSheetStream({}, blanks), 16 << 20, true},
        {"a string in 30,000 CONTINUE records", test::oneSheetStream(pieces, {}), 1 << 20, true},
    };
    for (const Case& c : cases) {
        const QString path = test::compoundFile(dir, c.stream);
        MemoryBudget budget(c.limit);
        try {
            readXls(path, budget);
            EXPECT_TRUE(c.loads) << c.what << ": loaded, " << budget.used() << " bytes charged";
        } catch (const WorkbookError& e) {
            EXPECT_FALSE(c.loads) << c.what << ": " << e.what();
            EXPECT_EQ(e.what(), "The workbook \"" + path.toStdString() + "\" is too large to load") << c.what;
        }
    }
    // What was read is all there under an ample budget.
    MemoryBudget budget(16 << 20);
    // The same 100,000 blanks under 16 MiB must keep every row and cell, not just avoid an error.
    const Workbook book = readXls(test::compoundFile(dir, test::oneSheetStream({}, blanks)), budget);
    EXPECT_EQ(book.sheet(0).rowCount(), 400);
    // Row 399 is the last of the 400 and holds columns 0 to 249.
    EXPECT_EQ(book.sheet(0).row(399)->cells().size(), 250u);
}

// Reading a damaged file ends in a WorkbookError or a workbook, never anything else; the sanitizer
// build turns any stray read into a failure here.
void expectReadOrWorkbookError(const QString& path, const std::string& what) {
    // Returning normally counts as success too. A std::exception other than WorkbookError is
    // reported with `what`, and anything not derived from std::exception escapes and fails the
    // test.
    try {
        readXls(path);
    } catch (const WorkbookError&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

std::uint32_t biffU32(const QByteArray& bytes, qsizetype at) {
    // Reads four bytes at `at` with the reader's own biff::u32, so the test decodes the header as
    // the library does.
    return biff::u32(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at);
}

void writeContent(const QString& path, const QByteArray& content) {
    QFile f(path);
    // Truncate, so a shorter content replaces a longer one left from an earlier round.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The fixtures cut and corrupted by the robustness tests below.
const char* const kFixtures[] = {"writeexcel_types.xls", "writeexcel_1904.xls", "writeexcel_longsst.xls",
                                 "xlwt_flags.xls"};

// Sector chains of the compound file that loop on themselves or run in a circle end in an error, not in
// a hang.
TEST(XlsReader, BrokenSectorChainsAreDamage) {
    QTemporaryDir dir;
    const QByteArray whole = contentOf(fixture("writeexcel_longsst.xls"));
    const auto u32At = [&](qsizetype at) { return biffU32(whole, at); };
    // In a compound file header, offset 0x4C holds the first entry of the list of allocation-table
    // sectors.
    const std::uint32_t fatSector = u32At(0x4C); // the first sector of the allocation table
    // With 512-byte sectors, sector n starts at 512·(n + 1) because the header fills the first 512
    // bytes. Sector 0 starts at byte 512.
    const qsizetype fat = 512 * (qsizetype(fatSector) + 1);
    const auto chains = [&](const char* name, auto next) {
        QByteArray bytes = whole;
        // One 512-byte sector holds 128 four-byte entries. Each is rewritten except the allocation
        // table's own, so the table can still be found.
        for (std::uint32_t i = 0; i < 128; ++i) {
            if (i == fatSector)
                continue;
            const std::uint32_t v = next(i);
            for (int b = 0; b < 4; ++b)
                bytes[fat + 4 * i + b] = char(v >> (8 * b));
        }
        const QString path = dir.filePath(QString::fromUtf8(name));
        writeContent(path, bytes);
        return path;
    };
    const QString selfLoops = chains("self.xls", [](std::uint32_t i) { return i; });
    // Sectors 0 to 59 form a ring, 0→1→…→59→0. Every other entry becomes 0xFFFFFFFE, the
    // end-of-chain mark of the compound file format.
    const QString circle =
        chains("circle.xls", [](std::uint32_t i) { return i < 60 ? (i + 1) % 60 : 0xFFFFFFFEu; });
    for (const QString& path : {selfLoops, circle}) {
        try {
            readXls(path);
            ADD_FAILURE() << path.toStdString() << ": read without error";
        } catch (const UnsupportedFormat&) {
            ADD_FAILURE() << path.toStdString() << ": taken for another format";
        } catch (const WorkbookError& e) {
            // Both files must be reported as damaged, not read and not refused as another format.
            EXPECT_THAT(e.what(), HasSubstr("damaged"));
        }
    }
}

TEST(XlsReader, TruncatedFilesFailCleanly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.xls"));
    for (const char* name : kFixtures) {
        const QByteArray whole = contentOf(fixture(name));
        // Cuts every 97 bytes, from 0 upward, so the empty file is included and the whole file
        // never is.
        for (qsizetype size = 0; size < whole.size(); size += 97) {
            writeContent(path, whole.left(size));
            expectReadOrWorkbookError(path, std::string(name) + " cut at " + std::to_string(size));
        }
    }
}

TEST(XlsReader, FlippedBytesFailCleanly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flipped.xls"));
    // A fixed seed makes every run flip the same bytes, so a failure can be repeated.
    std::mt19937 random(20240615);
    for (const char* name : kFixtures) {
        const QByteArray whole = contentOf(fixture(name));
        for (int round = 0; round < 150; ++round) {
            QByteArray bytes = whole;
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i)
                bytes[qsizetype(random() % std::uint32_t(bytes.size()))] ^= char(1 + random() % 255);
            writeContent(path, bytes);
            expectReadOrWorkbookError(path, std::string(name) + " round " + std::to_string(round));
        }
    }
}

} // namespace
} // namespace sabrel::workbook
