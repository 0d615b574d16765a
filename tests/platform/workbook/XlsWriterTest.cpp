#include "TestFiles.h"
#include "XlsTestSupport.h"

#include "platform/workbook/XlsFormat.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <freexl.h>
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace sabrel::workbook {
namespace {

using test::fixture;
using ::testing::HasSubstr;

// A workbook with every kind of value, several sheets and a Thai sheet name; sheet 2 is active.
Workbook everyKind() {
    Workbook book;
    book.setDateSystem(DateSystem::From1904);
    const StyleId date = book.numberFormatStyle(QStringLiteral("d/m/yyyy"));
    const StyleId time = book.numberFormatStyle(QStringLiteral("h:mm:ss"));
    const StyleId money = book.numberFormatStyle(QStringLiteral("#,##0.00 \"฿\""));

    Sheet& first = book.addSheet(QStringLiteral("Bookings"));
    {
        Row& row = first.createRow(0);
        row.createCell(0).setText(QStringLiteral("CID"));
        row.createCell(1).setText(QString::fromUtf8("วันที่ต้องการนัด"));
        row.createCell(2).setText(QString());
        row.createCell(3).setText(QString::fromUtf8("café")); // 8-bit characters
    }
    {
        Row& row = first.createRow(1);
        const double numbers[] = {1234567890123, -7,        0.1,        12.34,     1.5,   1e300,
                                  -0.0,          536870911, -536870912, 536870912, 5e-324};
        int column = 0;
        for (double n : numbers)
            row.createCell(column++).setNumber(n);
        row.createCell(column++).setNumber(std::numeric_limits<double>::quiet_NaN());
    }
    {
        Row& row = first.createRow(2);
        row.createCell(0).setNumber(42900);
        row.cell(0)->setStyle(date);
        row.createCell(1).setNumber(0.5);
        row.cell(1)->setStyle(time);
        row.createCell(2).setNumber(1234.5);
        row.cell(2)->setStyle(money);
        row.createCell(3).setStyle(date); // a blank that keeps its format
        row.createCell(4).setBoolean(true);
        row.createCell(5).setBoolean(false);
    }
    {
        Row& row = first.createRow(3);
        const char* errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
        int column = 0;
        for (const char* e : errors)
            row.createCell(column++).setError(QString::fromLatin1(e));
    }
    first.createRow(10); // a row without cells
    first.createRow(65535).createCell(255).setText(QString::fromUtf8("จองสำเร็จ : 42"));

    book.addSheet(QString::fromUtf8("ชีตที่สอง")).createRow(0).createCell(0).setText(QStringLiteral("CID"));
    book.addSheet(QStringLiteral("Empty"));
    book.setActiveSheetIndex(1);
    return book;
}

TEST(XlsWriter, RoundTripKeepsSheetsTypesValuesAndFormats) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("every.xls"));
    Workbook original = everyKind();
    writeXls(original, path);
    // The NaN is written as it is, and read back as #NUM!.
    Cell* nan = original.sheet(0).row(1)->cell(11);
    ASSERT_TRUE(nan && std::isnan(nan->number()));
    nan->setError(QStringLiteral("#NUM!"));
    testing::expectSameWorkbook(original, readXls(path), testing::Formulas::Ignore);
}

// Formulas are written as their cached values; the formula text does not survive.
TEST(XlsWriter, FormulaIsWrittenAsItsCachedValue) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("formula.xls"));
    Workbook book;
    Row& row = book.addSheet(QStringLiteral("S")).createRow(0);
    row.createCell(0).setNumber(3);
    row.cell(0)->setFormula(QStringLiteral("1+2"));
    row.createCell(1).setText(QStringLiteral("ab"));
    row.cell(1)->setFormula(QStringLiteral("\"a\"&\"b\""));
    writeXls(book, path);

    const Workbook back = readXls(path);
    const Row* r = back.sheet(0).row(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cell(0)->type(), ValueType::Number);
    EXPECT_EQ(r->cell(0)->number(), 3);
    EXPECT_EQ(r->cell(1)->text(), QStringLiteral("ab"));
    EXPECT_FALSE(r->cell(0)->hasFormula());
}

TEST(XlsWriter, RoundTripOfFilesFromOtherWriters) {
    QTemporaryDir dir;
    for (const char* name :
         {"writeexcel_types.xls", "writeexcel_1904.xls", "writeexcel_longsst.xls", "xlwt_flags.xls"}) {
        SCOPED_TRACE(name);
        const Workbook original = readXls(fixture(name));
        const QString path = dir.filePath(QString::fromUtf8(name));
        writeXls(original, path);
        testing::expectSameWorkbook(original, readXls(path), testing::Formulas::Ignore);
    }
}

// Many strings, some of them longer than a record, so that characters are split between the shared
// string table and its CONTINUE records both in 8-bit and in 16-bit form.
Workbook manyStrings(bool longWideStrings = true) {
    Workbook book;
    Sheet& sheet = book.addSheet(QStringLiteral("Strings"));
    for (int i = 0; i < 3000; ++i) {
        Row& row = sheet.createRow(i);
        row.createCell(0).setText(QStringLiteral("row %1").arg(i));
        row.createCell(1).setText(QString::fromUtf8("แถวที่ %1 ภาษาไทย").arg(i));
        row.createCell(2).setText(QStringLiteral("row %1").arg(i % 7)); // repeats share one entry
    }
    sheet.createRow(3000).createCell(0).setText(QString(9000, QChar(u'x')));
    if (longWideStrings) {
        sheet.createRow(3001).createCell(0).setText(QString(9001, QChar(0x0E01)));
        sheet.createRow(3002).createCell(0).setText(QString(20000, QChar(u'y')) + QChar(0x0E02));
    }
    return book;
}

TEST(XlsWriter, LongSharedStringTableRoundTrips) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strings.xls"));
    const Workbook original = manyStrings();
    writeXls(original, path);
    testing::expectSameWorkbook(original, readXls(path), testing::Formulas::Ignore);
}

// FreeXL, an independent reader, sees the same sheets, texts, numbers and dates. It misreads 16-bit
// strings that run over more than one CONTINUE record (in files of other writers too), so those are
// left to the round trip above.
TEST(XlsWriter, AnotherReaderReadsTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("check.xls"));
    Workbook book = manyStrings(false);
    Row& dates = book.sheet(0).createRow(3003);
    dates.createCell(0).setNumber(44362);
    dates.cell(0)->setStyle(book.numberFormatStyle(QStringLiteral("d/m/yyyy")));
    dates.createCell(1).setNumber(1234567890123);
    book.addSheet(QString::fromUtf8("ชีตสอง"));
    writeXls(book, path);

    const void* handle = nullptr;
    ASSERT_EQ(freexl_open(QFile::encodeName(path).constData(), &handle), FREEXL_OK);
    unsigned int sheets = 0;
    EXPECT_EQ(freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets), FREEXL_OK);
    EXPECT_EQ(sheets, 2u);
    const char* name = nullptr;
    freexl_get_worksheet_name(handle, 1, &name);
    EXPECT_STREQ(name, "ชีตสอง");

    ASSERT_EQ(freexl_select_active_worksheet(handle, 0), FREEXL_OK);
    const auto text = [&](unsigned row, unsigned short column) {
        FreeXL_CellValue v;
        EXPECT_EQ(freexl_get_cell_value(handle, row, column, &v), FREEXL_OK);
        EXPECT_EQ(v.type, FREEXL_CELL_SST_TEXT);
        return v.type == FREEXL_CELL_SST_TEXT ? QString::fromUtf8(v.value.text_value) : QString();
    };
    for (unsigned i : {0u, 1u, 1234u, 2999u}) {
        EXPECT_EQ(text(i, 0), QStringLiteral("row %1").arg(i));
        EXPECT_EQ(text(i, 1), QString::fromUtf8("แถวที่ %1 ภาษาไทย").arg(i));
    }
    EXPECT_EQ(text(3000, 0), QString(9000, QChar(u'x')));

    FreeXL_CellValue v;
    ASSERT_EQ(freexl_get_cell_value(handle, 3003, 0, &v), FREEXL_OK);
    EXPECT_EQ(v.type, FREEXL_CELL_DATE);
    EXPECT_STREQ(v.value.text_value, "2021-06-15");
    ASSERT_EQ(freexl_get_cell_value(handle, 3003, 1, &v), FREEXL_OK);
    ASSERT_EQ(v.type, FREEXL_CELL_DOUBLE);
    EXPECT_EQ(v.value.double_value, 1234567890123.0);
    freexl_close(handle);
}

// The texts of the first sheet's first row as xlrd, an independent reader in Python, reads them; a file
// it refuses fails the test with xlrd's message.
QStringList xlrdFirstRow(const QString& path) {
    static const char script[] = R"(
import json, sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
sys.stdout.write(json.dumps([c.value for c in sheet.row(0)]))
)";
    const QByteArray out =
        testing::runPython({QStringLiteral("-c"), QString::fromLatin1(script), path}, "xlrd");
    QStringList texts;
    for (const QJsonValue& v : QJsonDocument::fromJson(out).array())
        texts.append(v.toString());
    return texts;
}

// Characters outside the Basic Multilingual Plane take two UTF-16 units. Readers decode the characters of
// each record on their own, so a pair split between the shared string table and its CONTINUE record is
// two broken halves to them. The first record has room for 4,106 characters of a 16-bit string that
// starts it; the prefixes put a pair on and just before that boundary, and at the start of a string.
TEST(XlsWriter, SurrogatePairsAreNotSplitBetweenRecords) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
    const QString thai(1, QChar(0x0E01));
    struct Case {
        const char* what;
        QString text;
        QString after; // a second string, that may start at the boundary
    };
    const Case cases[] = {
        {"pair across the boundary", thai.repeated(4105) + emoji.repeated(3), thai},
        {"pair ending at the boundary", thai.repeated(4104) + emoji.repeated(3), thai},
        {"pair starting the next string", thai.repeated(4104), emoji + thai},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("pairs.xls"));
        Workbook book;
        Row& row = book.addSheet(QStringLiteral("S")).createRow(0);
        row.createCell(0).setText(c.text);
        row.createCell(1).setText(c.after);
        writeXls(book, path);

        EXPECT_EQ(xlrdFirstRow(path), (QStringList{c.text, c.after}));
        testing::expectSameWorkbook(book, readXls(path), testing::Formulas::Ignore);
    }
}

TEST(XlsWriter, LimitsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        void (*build)(Workbook&);
        const char* message;
    };
    const Case cases[] = {
        {"row 65,537", [](Workbook& b) { b.addSheet(QStringLiteral("S")).createRow(65536).createCell(0); },
         "65536"},
        {"column 257", [](Workbook& b) { b.addSheet(QStringLiteral("S")).createRow(0).createCell(256); },
         "256"},
        {"32-character sheet name", [](Workbook& b) { b.addSheet(QString(32, QChar(0x0E01))); }, "31"},
        {"empty sheet name", [](Workbook& b) { b.addSheet(QString()); }, "name"},
        {"no sheets", [](Workbook&) {}, "without sheets"},
        {"negative row", [](Workbook& b) { b.addSheet(QStringLiteral("S")).createRow(-1).createCell(0); },
         "before the first"},
        {"negative column", [](Workbook& b) { b.addSheet(QStringLiteral("S")).createRow(0).createCell(-1); },
         "before the first"},
        {"256-character number format",
         [](Workbook& b) {
             Cell& cell = b.addSheet(QStringLiteral("S")).createRow(0).createCell(0);
             cell.setNumber(1);
             cell.setStyle(b.numberFormatStyle(QString(256, '0')));
         },
         "255"},
        {"text of 32,768 characters",
         [](Workbook& b) {
             b.addSheet(QStringLiteral("S")).createRow(0).createCell(0).setText(QString(32768, 'x'));
         },
         "32767"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limit.xls"));
    for (const Case& c : cases) {
        Workbook book;
        book.addSheet(QStringLiteral("Fine")).createRow(0).createCell(0).setNumber(1);
        if (std::string(c.what) == "no sheets")
            book = Workbook();
        c.build(book);
        try {
            writeXls(book, path);
            ADD_FAILURE() << c.what << ": written";
        } catch (const WorkbookError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
        }
        EXPECT_FALSE(QFile::exists(path)) << c.what;
    }
}

TEST(XlsWriter, LargestSheetWithinLimitsIsWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edge.xls"));
    Workbook book;
    Sheet& sheet = book.addSheet(QString(31, QChar(0x0E01)));
    sheet.createRow(65535).createCell(255).setNumber(1);
    sheet.createRow(0).createCell(0).setText(QString(32767, QChar(0x0E02)));
    writeXls(book, path);
    testing::expectSameWorkbook(book, readXls(path), testing::Formulas::Ignore);
}

TEST(XlsWriter, UnwritablePathIsNamed) {
    Workbook book = Workbook::withEmptySheet();
    try {
        writeXls(book, QStringLiteral("/nonexistent/folder/out.xls"));
        FAIL() << "no error";
    } catch (const WorkbookError& e) {
        EXPECT_THAT(e.what(), HasSubstr("/nonexistent/folder/out.xls"));
    }
}

} // namespace
} // namespace sabrel::workbook
