/*
 * Keeps the merged ranges of a sheet in two lists and answers area and cell queries through one
 * shared scan. Ranges of fewer than kShortRows rows are sorted by first row and searched by binary
 * search; taller ones are kept unsorted and checked one by one after them. build must run before
 * any query, and each build replaces everything. find collects every range meeting an area, while
 * at stops at the first range holding a cell. Both use the same scan order, so at gives find's
 * first hit.
 */
#include "app/MergeIndex.h"

#include <algorithm>

namespace sabrel::app {
namespace {

constexpr int kShortRows = 64;

} // namespace

void MergeIndex::build(const std::vector<workbook::CellRange>& merges) {
    short_.clear();
    tall_.clear();
    lastRow_ = lastColumn_ = -1;
    for (const workbook::CellRange& m : merges) {
        // A negative start, reversed bounds or a single cell drops the range: it enters no list
        // and moves neither lastRow_ nor lastColumn_.
        if (m.firstRow < 0 || m.firstColumn < 0 || m.lastRow < m.firstRow || m.lastColumn < m.firstColumn ||
            (m.lastRow == m.firstRow && m.lastColumn == m.firstColumn))
            continue;
        (m.lastRow - m.firstRow < kShortRows ? short_ : tall_).push_back(m);
        lastRow_ = std::max(lastRow_, m.lastRow);
        lastColumn_ = std::max(lastColumn_, m.lastColumn);
    }
    const auto byFirstRow = [](const workbook::CellRange& a, const workbook::CellRange& b) {
        return a.firstRow < b.firstRow;
    };
    // The sort is stable, so ranges with the same first row keep their given order, which decides
    // what at returns among overlapping ones.
    std::stable_sort(short_.begin(), short_.end(), byFirstRow);
}

// Calls visit(range) for each range that meets the area, in find's order, until it returns true.
template <typename Visit>
bool MergeIndex::visit(int top, int bottom, int left, int right, Visit&& visit) const {
    const auto meets = [&](const workbook::CellRange& m) {
        return m.lastRow >= top && m.firstRow <= bottom && m.lastColumn >= left && m.firstColumn <= right;
    };
    // A short range that meets row `top` starts at most kShortRows - 1 rows above it.
    auto it = std::lower_bound(short_.begin(), short_.end(), top - (kShortRows - 1),
                               [](const workbook::CellRange& m, int row) { return m.firstRow < row; });
    // For example, top 100 starts the search at first row 37: a short range starting at 36 spans
    // at most 64 rows, 36..99. The loop stops at the first range starting below bottom.
    for (; it != short_.end() && it->firstRow <= bottom; ++it) {
        if (meets(*it) && visit(*it))
            return true;
    }
    for (const workbook::CellRange& m : tall_) {
        if (meets(m) && visit(m))
            return true;
    }
    return false;
}

void MergeIndex::find(int top, int bottom, int left, int right, std::vector<workbook::CellRange>& out) const {
    visit(top, bottom, left, right, [&out](const workbook::CellRange& m) {
        out.push_back(m);
        return false;
    });
}

const workbook::CellRange* MergeIndex::at(int row, int column) const {
    const workbook::CellRange* found = nullptr;
    visit(row, row, column, column, [&found](const workbook::CellRange& m) {
        found = &m;
        return true;
    });
    return found;
}

} // namespace sabrel::app
