#pragma once
// The merged ranges of a sheet, found by the rows and columns in view.
//
// Ranges are kept in order of their first row. Those of few rows are found by a binary search on that
// row; the few tall ones (titles, side labels) are checked one by one. Scrolling costs the ranges near the
// rows in view, however many the sheet has.

#include "platform/workbook/SheetLayout.h"

#include <vector>

namespace sabrel::app {

class MergeIndex {
public:
    // Replaces the ranges; those of a single cell are left out.
    void build(const std::vector<workbook::CellRange>& merges);
    bool empty() const { return short_.empty() && tall_.empty(); }

    // Ranges that meet rows top..bottom and columns left..right: the short ones in order of first row,
    // then the tall ones. Files may hold overlapping ranges; each is given.
    void find(int top, int bottom, int left, int right, std::vector<workbook::CellRange>& out) const;
    // The range holding that cell, or nullptr; of overlapping ranges the first that find gives.
    const workbook::CellRange* at(int row, int column) const;
    // The last row and column that a range reaches (-1 when there are none).
    int lastRow() const { return lastRow_; }
    int lastColumn() const { return lastColumn_; }

private:
    template <typename Visit> bool visit(int top, int bottom, int left, int right, Visit&& visit) const;

    std::vector<workbook::CellRange> short_; // at most kShortRows rows, by first row
    std::vector<workbook::CellRange> tall_;
    int lastRow_ = -1;
    int lastColumn_ = -1;
};

} // namespace sabrel::app
