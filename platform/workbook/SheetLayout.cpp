/*
 * Keeps column formats as sorted, non-overlapping ranges and row formats as sorted entries with
 * one per row. Lookups use binary search over these vectors, so each setter normalises its input
 * before storing it, and createRow inserts in place to keep the row order.
 */
#include "platform/workbook/SheetLayout.h"

#include <algorithm>

namespace sabrel::workbook {

const ColumnFormat* SheetLayout::column(int column) const {
    // upper_bound finds the first range starting after `column`, so only the range before it can
    // hold the column. With [0-2] and [5-9], column 4 steps back to [0-2], and since 4 > 2 the
    // result is nullptr.
    auto it = std::upper_bound(columns_.begin(), columns_.end(), column,
                               [](int c, const ColumnFormat& f) { return c < f.first; });
    if (it == columns_.begin())
        return nullptr;
    --it;
    return column <= it->last ? &*it : nullptr;
}

void SheetLayout::setColumns(std::vector<ColumnFormat> columns) {
    // The stable sort keeps the given order among ranges that start together, so the one given
    // first is kept first and wins the overlap.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const ColumnFormat& a, const ColumnFormat& b) { return a.first < b.first; });
    auto out = columns.begin();
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        // When a range overlaps the last kept one, it is dropped if fully covered and otherwise
        // trimmed. For example, with [2-5] kept, [4-8] becomes [6-8].
        if (out != columns.begin() && it->first <= std::prev(out)->last) {
            if (it->last <= std::prev(out)->last)
                continue;
            it->first = std::prev(out)->last + 1;
        }
        // Trimming always leaves a range nonempty, so only ranges given with first > last are
        // dropped here.
        if (it->first > it->last)
            continue;
        if (out != it)
            *out = std::move(*it);
        ++out;
    }
    columns.erase(out, columns.end());
    columns_ = std::move(columns);
}

const RowFormat* SheetLayout::row(int row) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const RowFormat& f, int r) { return f.row < r; });
    // Only an exact row match counts; a nearby entry gives nullptr.
    return it != rows_.end() && it->row == row ? &*it : nullptr;
}

RowFormat& SheetLayout::createRow(int row) {
    // Rows met in rising order skip the search and append at the end.
    auto it = rows_.empty() || rows_.back().row < row
                  ? rows_.end()
                  : std::lower_bound(rows_.begin(), rows_.end(), row,
                                     [](const RowFormat& f, int r) { return f.row < r; });
    if (it != rows_.end() && it->row == row)
        return *it;
    RowFormat format;
    format.row = row;
    // The returned reference is valid only until rows_ next changes, because insert may
    // reallocate.
    return *rows_.insert(it, format);
}

void SheetLayout::setRows(std::vector<RowFormat> rows) {
    const auto byRow = [](const RowFormat& a, const RowFormat& b) { return a.row < b.row; };
    // Input that is already ordered skips the sort.
    if (!std::is_sorted(rows.begin(), rows.end(), byRow))
        std::stable_sort(rows.begin(), rows.end(), byRow);
    // Of a run of entries for one row, the last stays.
    auto out = rows.begin();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        // An entry is kept only when the next one is for a different row. After the stable sort
        // this keeps the last one given: for rows 3, 3, 5, the first 3 is skipped.
        if (std::next(it) != rows.end() && std::next(it)->row == it->row)
            continue;
        if (out != it)
            *out = std::move(*it);
        ++out;
    }
    rows.erase(out, rows.end());
    rows_ = std::move(rows);
}

} // namespace sabrel::workbook
