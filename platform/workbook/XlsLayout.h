#pragma once
// A worksheet's layout in an .xls workbook: DEFAULTROWHEIGHT, DEFCOLWIDTH, STANDARDWIDTH, COLINFO, the
// height and options of ROW, MERGEDCELLS, and the frozen pane of WINDOW2 with PANE. Internal to the .xls
// reader and writer.

#include "platform/workbook/BiffBuffer.h"
#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/SheetLayout.h"
#include "platform/workbook/XlsStyles.h"

#include <optional>
#include <vector>

namespace sabrel::workbook {
class Row;
}

namespace sabrel::workbook::xls {

// Gathers the layout while the worksheet's records go by; what it holds is charged to the budget.
class LayoutReader {
public:
    LayoutReader(StyleReader& styles, MemoryBudget& budget) : styles_(styles), budget_(budget) {}

    // Whether the reader takes records of that type.
    static bool takes(std::uint16_t type);
    void read(const biff::RecordView& r);
    // Hands what was read to the sheet.
    void finish(SheetLayout& layout);

private:
    void columnInfo(const biff::RecordView& r);
    void row(const biff::RecordView& r);
    void merges(const biff::RecordView& r);

    StyleReader& styles_;
    MemoryBudget& budget_;
    SheetDefaults defaults_;
    int defaultRowTwips_ = 255; // Excel's when the sheet gives none
    std::vector<ColumnFormat> columns_;
    std::vector<RowFormat> rows_;
    std::vector<CellRange> merges_;
    std::optional<std::uint16_t> windowOptions_;
    std::optional<FrozenPane> pane_;
};

// DEFAULTROWHEIGHT, DEFCOLWIDTH and COLINFO: what comes before the sheet's cells.
void writeColumns(biff::Buffer& out, const SheetLayout& layout, const StyleWriter& styles);
// The ROW record of a row with cells from `row` (or none) and the layout's entry `format` (or none).
void writeRow(biff::Buffer& out, int index, const Row* row, const RowFormat* format,
              const SheetLayout& layout, const StyleWriter& styles);
// WINDOW2 (`active`: the sheet shown) and PANE, STANDARDWIDTH and MERGEDCELLS: what follows the cells.
void writeView(biff::Buffer& out, const SheetLayout& layout, bool active);

} // namespace sabrel::workbook::xls
