/*
 * Gathers the current row's cells in cells_ and moves them into rows_ as one Row when another row
 * starts or the sheet is finished. Every growth is charged to the memory budget first, and each
 * cell earns work on the meter. Short texts go through a 4096-slot cache indexed by hash, so a
 * repeated value returns the earlier QString and shares its buffer.
 */
#include "platform/workbook/SheetBuilder.h"

#include <string>

namespace sabrel::workbook {

namespace {

// The mask in intern needs a power of two: the hash & 4095 picks a slot from 0 to 4095.
constexpr std::size_t kRecentTexts = 4096; // a power of two
// Longer texts never enter the cache; each copy is charged on its own.
constexpr qsizetype kMaxSharedLength = 256;

} // namespace

void SheetBuilder::startRow(int index) {
    // The check runs before flushRow, so a rejected index leaves the pending row and row_ as they
    // were.
    if (index < 0 || index >= kMaxRows)
        throw WorkbookError("a row beyond the last row of a sheet (" + std::to_string(kMaxRows) + ")");
    // The flush runs before row_ changes, so the pending cells are stored under their own row's
    // index.
    flushRow();
    row_ = index;
}

void SheetBuilder::checkColumn(int column) {
    if (column < 0 || column >= kMaxColumns)
        throw WorkbookError("a cell beyond the last column of a sheet (" + std::to_string(kMaxColumns) + ")");
}

void SheetBuilder::add(Cell cell) {
    checkColumn(cell.column());
    // A cell added before any startRow goes to row 0.
    if (row_ < 0)
        startRow(0);
    // The budget call comes before push_back, so it can act before cells_ reallocates.
    budget_.reserveFor(cells_);
    cells_.push_back(std::move(cell));
    // Each cell raises the meter's allowance by 512 units.
    meter_.earn(WorkMeter::kPerCell);
    ++cellCount_;
}

void SheetBuilder::addText(int column, const QString& text) {
    Cell cell(column);
    cell.setText(intern(text));
    add(std::move(cell));
}

QString SheetBuilder::intern(QString s) {
    // Squeezes only when capacity exceeds size by more than an eighth: size 80 with capacity 91
    // (over 90) is squeezed, while capacity 90 is kept.
    if (s.capacity() > s.size() + s.size() / 8)
        s.squeeze(); // text decoded from UTF-8 leaves room for its byte length
    // A text also earns one unit per UTF-16 code unit.
    meter_.earn(std::uint64_t(s.size()));
    if (s.size() <= kMaxSharedLength) {
        // The cache is allocated and charged once, on the first short text.
        if (recent_.empty()) {
            budget_.charge(MemoryBudget::heapBlock(kRecentTexts * sizeof(QString)));
            recent_.resize(kRecentTexts);
        }
        // Each hash has one slot; a colliding text simply overwrites it.
        QString& slot = recent_[qHash(s) & (kRecentTexts - 1)];
        // On a hit the cached copy comes back uncharged, since its buffer was charged when first
        // stored.
        if (slot == s)
            return slot;
        slot = s;
    }
    budget_.chargeText(s);
    return s;
}

void SheetBuilder::flushRow() {
    // An empty row produces no Row entry.
    if (row_ < 0 || cells_.empty())
        return;
    budget_.reserveFor(rows_);
    budget_.charge(MemoryBudget::heapBlock(cells_.size() * sizeof(Cell)));
    rows_.emplace_back(row_, std::vector<Cell>(std::make_move_iterator(cells_.begin()),
                                               std::make_move_iterator(cells_.end())));
    // clear keeps cells_'s capacity for the next row.
    cells_.clear();
}

void SheetBuilder::finishInto(Sheet& sheet) {
    flushRow();
    row_ = -1;
    // Rows that came back out of order are merged by one sort; its buffer is held while it runs.
    const std::uint64_t merging = MemoryBudget::heapBlock(rows_.size() * sizeof(Row));
    budget_.charge(merging);
    sheet.setRows(std::move(rows_));
    budget_.release(merging);
}

} // namespace sabrel::workbook
