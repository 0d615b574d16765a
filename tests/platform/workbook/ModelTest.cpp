/*
 * Pins the in-memory workbook model. A Sheet holds only the rows created, in index order, and a
 * Row holds only its cells, in column order. A Cell holds one ValueType value, an optional formula
 * and a style id. Rows and sheets built from loader output in any order are sorted and merged so
 * the last value at each position wins. A Workbook owns its sheets, an active sheet index and a
 * table of number format codes that hands out ids.
 */
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <map>

using namespace sabrel::workbook;

// rowCount is one past the highest row index, 6 after rows 0, 2 and 5, not the number of rows
// held; absent rows and cells read as nullptr.
TEST(Sheet, RowsAndCellsAreSparse) {
    Sheet sheet(QStringLiteral("S"));
    EXPECT_EQ(sheet.rowCount(), 0);
    sheet.createRow(5);
    sheet.createRow(0);
    sheet.createRow(2).createCell(7).setText(QStringLiteral("x"));

    EXPECT_EQ(sheet.rowCount(), 6);
    EXPECT_EQ(sheet.row(1), nullptr);
    EXPECT_EQ(sheet.row(6), nullptr);
    ASSERT_NE(sheet.row(2), nullptr);
    EXPECT_EQ(sheet.row(2)->index(), 2);
    EXPECT_EQ(sheet.row(2)->cell(6), nullptr);
    ASSERT_NE(sheet.row(2)->cell(7), nullptr);
    EXPECT_EQ(sheet.row(2)->cell(7)->text(), QStringLiteral("x"));

    std::vector<int> order;
    for (const Row& r : sheet.rows())
        order.push_back(r.index());
    EXPECT_EQ(order, (std::vector<int>{0, 2, 5}));
}

// createCell returns the cell already in a taken column with its value intact, and cells stay
// ordered by column whatever order they were made in.
TEST(Row, CreateCellGivesTheExistingCellOrANewBlankOne) {
    Row row(0);
    row.createCell(3).setNumber(4);
    row.createCell(1);
    Cell& again = row.createCell(3);
    EXPECT_EQ(again.type(), ValueType::Number);
    EXPECT_EQ(again.number(), 4);
    EXPECT_EQ(row.cell(1)->type(), ValueType::Blank);
    ASSERT_EQ(row.cells().size(), 2u);
    EXPECT_EQ(row.cells()[0].column(), 1);
    EXPECT_EQ(row.cells()[1].column(), 3);
}

// Text is stored verbatim, never parsed into a formula, number, Boolean or error. Each value
// setter replaces the previous value and keeps the style id. A value set after setFormula leaves
// the formula in place, and an empty formula clears it.
TEST(Cell, SetTextStoresTextAsIsAndSettersReplaceTheValue) {
    Cell cell(0);
    cell.setStyle(3);
    for (const char* text : {"=1+2", "123", "TRUE", "#N/A", " 15/06/2564 "}) {
        cell.setText(QString::fromUtf8(text));
        EXPECT_EQ(cell.type(), ValueType::Text);
        EXPECT_EQ(cell.text(), QString::fromUtf8(text));
        EXPECT_FALSE(cell.hasFormula());
    }
    cell.setFormula(QStringLiteral("A1*2"));
    cell.setNumber(8);
    EXPECT_TRUE(cell.hasFormula());
    // text() is empty for a cell holding a number.
    EXPECT_EQ(cell.text(), QString());
    cell.setBoolean(true);
    EXPECT_TRUE(cell.boolean());
    cell.setError(QStringLiteral("#DIV/0!"));
    EXPECT_EQ(cell.type(), ValueType::Error);
    // boolean() reads false once the value is an error.
    EXPECT_FALSE(cell.boolean());
    EXPECT_EQ(cell.style(), 3);
    cell.setFormula({});
    EXPECT_FALSE(cell.hasFormula());
}

// Loaders hand over cells and rows in file order, which a hostile file may scramble or repeat.
TEST(Row, BuiltFromCellsInAnyOrderKeepsTheLastOfEachColumn) {
    // Columns 4, 1, 4, 0, 1 get values 0 to 4, so the row keeps column 0 = 3, column 1 = 4 and
    // column 4 = 2, the later value of each repeat.
    std::vector<Cell> cells;
    const int columns[] = {4, 1, 4, 0, 1};
    for (int i = 0; i < 5; ++i)
        cells.emplace_back(columns[i]).setNumber(i);
    Row row(9, std::move(cells));
    ASSERT_EQ(row.cells().size(), 3u);
    EXPECT_EQ(row.cells()[0].column(), 0);
    EXPECT_EQ(row.cells()[1].column(), 1);
    EXPECT_EQ(row.cells()[1].number(), 4);
    EXPECT_EQ(row.cells()[2].column(), 4);
    EXPECT_EQ(row.cells()[2].number(), 2);
    EXPECT_EQ(row.cells()[0].number(), 3);
    EXPECT_NE(row.cell(4), nullptr);
}

// Row 7 arrives three times. Its column 0 takes 1 and then 4, ending at 4, and column 3 keeps 3.
// The earlier row 50 is dropped, so rowCount falls from 51 to 8.
TEST(Sheet, SetRowsSortsAndMergesRepeatedRows) {
    std::vector<Row> rows;
    const auto make = [](int index, int col, double v) {
        std::vector<Cell> cells;
        cells.emplace_back(col).setNumber(v);
        return Row(index, std::move(cells));
    };
    rows.push_back(make(7, 0, 1));
    rows.push_back(make(2, 0, 2));
    rows.push_back(make(7, 3, 3));
    rows.push_back(make(7, 0, 4));
    Sheet sheet(QStringLiteral("S"));
    sheet.createRow(50); // replaced
    sheet.setRows(std::move(rows));
    ASSERT_EQ(sheet.rows().size(), 2u);
    EXPECT_EQ(sheet.rowCount(), 8);
    const Row* seven = sheet.row(7);
    ASSERT_NE(seven, nullptr);
    ASSERT_EQ(seven->cells().size(), 2u);
    EXPECT_EQ(seven->cell(0)->number(), 4);
    EXPECT_EQ(seven->cell(3)->number(), 3);
}

// Row elements repeated many times, consecutively or interleaved, in any order: the merged sheet holds, for
// each (row, column), the value of the latest element, as a map fed in arrival order would.
TEST(Sheet, SetRowsMergesManyInterleavedRepeatsLikeAMap) {
    // Each case chooses how row indices repeat and how many columns the cells spread over.
    struct Case {
        const char* name;
        int indices;  // distinct row indices used
        int elements; // row elements handed over
        int columns;  // distinct columns used
        bool grouped; // repeats of one index arrive together
    } cases[] = {
        {"one row repeated", 1, 3000, 500, true},
        {"interleaved", 7, 3000, 300, false},
        {"consecutive groups", 50, 2000, 40, true},
        {"no repeats", 2000, 2000, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixed-seed linear congruential generator keeps every run identical; next(bound)
        // returns 0 to bound - 1 taken from the higher bits.
        std::uint32_t seed = 12345;
        const auto next = [&seed](int bound) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % std::uint32_t(bound));
        };
        std::map<std::pair<int, int>, double> expected;
        std::vector<Row> rows;
        for (int e = 0; e < c.elements; ++e) {
            // Grouped cases give each index a consecutive block; for example, 50 indices over 2000
            // elements gives 40 elements per index. With as many indices as elements, indices
            // arrive in descending order; otherwise they are random.
            const int index = c.grouped                 ? e * c.indices / c.elements
                              : c.indices == c.elements ? c.elements - 1 - e
                                                        : next(c.indices);
            std::vector<Cell> cells;
            // Each element gets zero to five cells, and a column can repeat even within one
            // element; the map, written in the same order, keeps the last value. e * 10 + k
            // differs for every element and k, since k stays below 10.
            for (int k = next(6); k > 0; --k) {
                const int column = next(c.columns);
                cells.emplace_back(column).setNumber(e * 10 + k);
                expected[{index, column}] = e * 10 + k;
            }
            rows.emplace_back(index, std::move(cells));
        }
        Sheet sheet(QStringLiteral("S"));
        sheet.setRows(std::move(rows));
        std::map<std::pair<int, int>, double> actual;
        int lastRow = -1;
        // Besides matching the map, rows must come out in strictly rising index and cells in
        // strictly rising column, which rules out duplicates.
        for (const Row& row : sheet.rows()) {
            ASSERT_GT(row.index(), lastRow);
            lastRow = row.index();
            int lastColumn = -1;
            for (const Cell& cell : row.cells()) {
                ASSERT_GT(cell.column(), lastColumn);
                lastColumn = cell.column();
                actual[{row.index(), cell.column()}] = cell.number();
            }
        }
        EXPECT_EQ(actual, expected);
    }
}

// An empty Workbook has no active sheet and reports index -1; a rejected setActiveSheetIndex
// throws WorkbookError and leaves the index at 1.
TEST(Workbook, SheetsActiveSheetAndFormats) {
    Workbook empty;
    EXPECT_EQ(empty.sheetCount(), 0);
    EXPECT_EQ(empty.activeSheet(), nullptr);
    EXPECT_EQ(empty.activeSheetIndex(), -1);

    Workbook wb = Workbook::withEmptySheet();
    ASSERT_EQ(wb.sheetCount(), 1);
    EXPECT_EQ(wb.sheet(0).name(), QStringLiteral("Sheet1"));
    EXPECT_EQ(wb.activeSheet(), &wb.sheet(0));
    wb.addSheet(QStringLiteral("Two"));
    wb.setActiveSheetIndex(1);
    EXPECT_EQ(wb.activeSheet()->name(), QStringLiteral("Two"));
    EXPECT_THROW(wb.setActiveSheetIndex(2), WorkbookError);
    EXPECT_THROW(wb.setActiveSheetIndex(-1), WorkbookError);
    EXPECT_EQ(wb.activeSheetIndex(), 1);

    // General is id 0, each new code takes the next id, and re-adding a code returns its existing
    // id, so three codes are stored.
    EXPECT_EQ(wb.addNumberFormat(QStringLiteral("General")), 0);
    const FormatId date = wb.addNumberFormat(QStringLiteral("d/m/yyyy"));
    EXPECT_NE(date, 0);
    EXPECT_EQ(wb.addNumberFormat(QStringLiteral("0.00")), date + 1);
    EXPECT_EQ(wb.addNumberFormat(QStringLiteral("d/m/yyyy")), date);
    EXPECT_EQ(wb.numberFormat(date), QStringLiteral("d/m/yyyy"));
    EXPECT_EQ(wb.numberFormatCount(), 3);
}
