#pragma once
// Gathers one sheet's cells as a reader meets them, row after row, within the limits of a sheet
// (1,048,576 rows, 16,384 columns). What it holds is charged to the memory budget, and each cell earns its
// work on the meter. Equal short texts met near each other share one buffer, as shared strings do in .xlsx.

#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/ReadLimits.h"
#include "platform/workbook/Workbook.h"

#include <vector>

namespace sabrel::workbook {

class SheetBuilder {
public:
    static constexpr int kMaxRows = 1 << 20;
    static constexpr int kMaxColumns = 1 << 14;

    SheetBuilder(MemoryBudget& budget, WorkMeter& meter) : budget_(budget), meter_(meter) {}

    // Starts the row at `index`; the cells added go to it. Rows may come in any order; a row that comes
    // back merges into itself. Throws WorkbookError beyond the last row.
    void startRow(int index);
    // Adds a cell to the current row; a later cell at the same column replaces it. Throws WorkbookError
    // beyond the last column.
    void add(Cell cell);
    void addText(int column, const QString& text);
    // Throws WorkbookError when `column` (0-based) lies beyond the last column.
    static void checkColumn(int column);

    bool hasCells() const { return cellCount_ > 0; }
    // Hands the gathered rows to `sheet`, replacing its rows.
    void finishInto(Sheet& sheet);

    // The text, sharing the buffer of an equal text met before.
    QString intern(QString text);

private:
    void flushRow();

    MemoryBudget& budget_;
    WorkMeter& meter_;
    std::vector<Row> rows_;
    std::vector<Cell> cells_; // the current row's
    // The texts met last, by their hash: values that repeat (outcomes, place names, codes) find their
    // earlier copy here at the cost of one hash and one comparison, and a unique text costs no more.
    std::vector<QString> recent_;
    std::uint64_t cellCount_ = 0;
    int row_ = -1;
};

} // namespace sabrel::workbook
