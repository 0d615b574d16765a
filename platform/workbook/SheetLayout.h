#pragma once
// A sheet's layout: column widths, row heights, what is hidden, merged ranges and frozen panes.
//
// Widths count characters: the width of the default font's digits, as spreadsheet programs measure
// columns. Heights are in points. Only the columns and rows that differ from the sheet's defaults have an
// entry, so the layout grows with what was formatted, not with the sheet's extent.

#include "platform/workbook/Style.h"

#include <optional>
#include <vector>

namespace sabrel::workbook {

struct SheetDefaults {
    int baseColumnWidth = 8;           // characters, padding not included
    std::optional<double> columnWidth; // characters; when absent, from baseColumnWidth
    std::optional<double> rowHeight;   // points; when absent, from the default font
    bool customRowHeight = false;      // the default height was set rather than measured
    bool rowsHidden = false;           // rows without an entry of their own are hidden

    bool operator==(const SheetDefaults&) const = default;
};

// Columns first to last (0 is A) that share width, visibility and style.
struct ColumnFormat {
    int first = 0;
    int last = 0;
    std::optional<double> width; // characters; when absent, the sheet's default
    StyleId style = 0;
    bool hidden = false;
    bool customWidth = false; // set by the user rather than fitted

    bool operator==(const ColumnFormat&) const = default;
};

struct RowFormat {
    int row = 0;
    std::optional<double> height; // points; when absent, the sheet's default
    StyleId style = 0;            // counts only when hasStyle
    bool hasStyle = false;        // the row was formatted as a whole
    bool hidden = false;
    bool customHeight = false; // set by the user rather than fitted

    bool operator==(const RowFormat&) const = default;
};

struct CellRange {
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;

    bool contains(int row, int column) const {
        return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
    }
    bool operator==(const CellRange&) const = default;
};

// The top `rows` rows and left `columns` columns stay in place while the rest scrolls; the scrolling part
// shows topRow and leftColumn at its corner.
struct FrozenPane {
    int rows = 0;
    int columns = 0;
    int topRow = 0;
    int leftColumn = 0;

    bool isFrozen() const { return rows > 0 || columns > 0; }
    bool operator==(const FrozenPane&) const = default;
};

class SheetLayout {
public:
    SheetDefaults defaults;
    std::vector<CellRange> merges;
    FrozenPane frozenPane;

    // Column ranges in order, none overlapping.
    const std::vector<ColumnFormat>& columns() const { return columns_; }
    // The range holding that column, or nullptr.
    const ColumnFormat* column(int column) const;
    // Replaces the ranges; they are put in order, and where ranges overlap the one that starts first (of
    // two that start together, the one given first) keeps the shared columns. Empty ranges are dropped.
    void setColumns(std::vector<ColumnFormat> columns);

    // Row entries in order, one per row.
    const std::vector<RowFormat>& rows() const { return rows_; }
    const RowFormat* row(int row) const;
    // The entry of that row; a new one (all defaults) when there is none.
    RowFormat& createRow(int row);
    // Replaces the entries; they are put in order, and of entries for one row the last stays.
    void setRows(std::vector<RowFormat> rows);

    bool operator==(const SheetLayout&) const = default;

private:
    std::vector<ColumnFormat> columns_;
    std::vector<RowFormat> rows_;
};

} // namespace sabrel::workbook
