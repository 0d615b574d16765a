#pragma once
// A worksheet's layout in an .xlsx package: the frozen pane of its first view, <sheetFormatPr>, <cols>,
// the attributes of <row> and <mergeCells>. Internal to the .xlsx reader and writer.

#include "platform/workbook/SheetLayout.h"
#include "platform/workbook/XlsxReadXml.h"

#include <string>
#include <vector>

namespace sabrel::workbook::xlsx {

// Gathers the layout while the worksheet part streams by; what it holds is charged to the budget.
class SheetLayoutReader {
public:
    // `byXf`: the style of each cell format of the styles part.
    SheetLayoutReader(const std::vector<StyleId>& byXf, Budget& budget) : byXf_(byXf), budget_(budget) {}

    // An element outside <sheetData>.
    void start(std::string_view name, const char** attrs);
    void end(std::string_view name);
    // The attributes of the <row> of that (zero-based) index.
    void row(int index, const char** attrs);
    // Hands what was read to the sheet.
    void finish(SheetLayout& layout);

private:
    StyleId styleOf(const char* xf) const;

    const std::vector<StyleId>& byXf_;
    Budget& budget_;
    SheetDefaults defaults_;
    FrozenPane pane_;
    std::vector<ColumnFormat> columns_;
    std::vector<RowFormat> rows_;
    std::vector<CellRange> merges_;
    int views_ = 0;
    bool inView_ = false;
};

// <sheetViews> with the frozen pane; `selected` marks the active sheet's tab.
void appendSheetViews(std::string& out, const SheetLayout& layout, bool selected);
// <sheetFormatPr> and <cols>, when the layout has them. Style ids outside the table are written as 0.
void appendColumns(std::string& out, const SheetLayout& layout, int styleCount);
// The attributes of a row's entry, each with its leading blank.
void appendRowAttributes(std::string& out, const RowFormat& row, int styleCount);
// <mergeCells>, when the sheet has merged ranges.
void appendMerges(std::string& out, const SheetLayout& layout);

} // namespace sabrel::workbook::xlsx
