// One table written by the spreadsheet writers that make such files in the wild (fixtures/xlsx, fixtures/xls:
// their READMEs say how each was made), each file loaded as "Load Excel" loads it. Each of these files was
// once refused whole.
#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookFile.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

using namespace sabrel::workbook;
using sabrel::test::u8;

namespace {

// The cell texts of the table's first three rows, columns A to H; nullptr where no cell is written.
const char* const kTable[3][8] = {
    {"CID", "ชื่อ", "วันที่", "เวลานัด", "หน่วยบริการ", "Result", "จำนวน", "ตรวจแล้ว"},
    {"1103700012345", "กรุงเทพ", "15/6/2564", "09:00", "12345", "จองสำเร็จ", "2.5", "TRUE"},
    {"3100500123456", "เชียงใหม่", "16/6/2564", "13:30", "10670", nullptr, "-7", "FALSE"},
};

// What each file holds beside the table.
enum class Extra {
    FormulasWithoutValues, // I2 and J2: formulas whose results are left to the program that opens the file
    FormulaValues,         // I2 and J2 as computed: 5 and "จองสำเร็จ : 42"
    NotFinite,             // A4 to D4: NaN, Infinity, -Infinity and an invalid date
    Nothing,
};

struct Writer {
    const char* file;
    Extra extra;
    bool asciiOnly = false; // every character outside ASCII written as "_"
};

QString fixture(const char* name) {
    const QString file = QString::fromUtf8(name);
    return QStringLiteral("%1/%2").arg(
        file.endsWith(u".xls") ? QStringLiteral(XLS_FIXTURES) : QStringLiteral(XLSX_FIXTURES), file);
}

QString asWritten(const Writer& w, const char* text) {
    QString s = u8(text);
    if (w.asciiOnly) {
        for (QChar& c : s) {
            if (c.unicode() > 0x7F)
                c = u'_';
        }
    }
    return s;
}

const Cell* cellAt(const Sheet& sheet, int row, int column) {
    const Row* r = sheet.row(row);
    return r ? r->cell(column) : nullptr;
}

TEST(WriterFiles, EveryWriterGivesTheSameTable) {
    const Writer writers[] = {
        {"openpyxl_formulas.xlsx", Extra::FormulasWithoutValues},
        {"xlsxwriter_recalc.xlsx", Extra::FormulasWithoutValues},
        {"exceljs_nonfinite.xlsx", Extra::NotFinite},
        {"sheetjs_nonfinite.xlsx", Extra::NotFinite},
        {"sheetjs_biff5.xls", Extra::Nothing, true},
        {"gnumeric_biff7.xls", Extra::FormulaValues},
        {"gnumeric_dual.xls", Extra::FormulaValues},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.file);
        Workbook book;
        try {
            book = loadWorkbook(fixture(w.file));
        } catch (const WorkbookError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_EQ(book.sheetCount(), 1);
        EXPECT_EQ(book.sheet(0).name(), asWritten(w, "รายชื่อ"));
        const Sheet& sheet = book.sheet(0);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 8; ++column) {
                SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
                const Cell* cell = cellAt(sheet, row, column);
                if (!kTable[row][column]) {
                    EXPECT_TRUE(!cell || cell->type() == ValueType::Blank);
                    continue;
                }
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cellText(book, *cell), asWritten(w, kTable[row][column]));
            }
        }
        switch (w.extra) {
        case Extra::FormulasWithoutValues:
            for (const auto& [column, formula] : {std::pair{8, "G2*2"}, std::pair{9, "F2&\" : 42\""}}) {
                const Cell* cell = cellAt(sheet, 1, column);
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->type(), ValueType::Blank);
                EXPECT_EQ(cell->formula(), QString::fromUtf8(formula));
            }
            break;
        case Extra::FormulaValues:
            for (const auto& [column, text] : {std::pair{8, "5"}, std::pair{9, "จองสำเร็จ : 42"}}) {
                const Cell* cell = cellAt(sheet, 1, column);
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cellText(book, *cell), u8(text));
            }
            break;
        case Extra::NotFinite:
            for (int column = 0; column < 4; ++column) {
                const Cell* cell = cellAt(sheet, 3, column);
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->type(), ValueType::Error);
                EXPECT_EQ(cell->text(), QStringLiteral("#NUM!"));
            }
            break;
        case Extra::Nothing:
            EXPECT_EQ(sheet.rowCount(), 3);
            break;
        }
    }
}

} // namespace
