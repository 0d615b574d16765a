/*
 * Implements the sparse workbook model. Each Cell setter resets text_ and number_, so only the
 * fields of the current type hold data. Row and Sheet keep cells and rows in vectors sorted by
 * column and index, found by binary search with a shortcut for appending at the end. Row's vector
 * constructor and Sheet::setRows bring unsorted or repeated input into that order, with the later
 * entry winning. Workbook owns its sheets through unique_ptr and tracks the active one.
 */
#include "platform/workbook/Workbook.h"

#include <algorithm>

namespace sabrel::workbook {

// An exact, case-sensitive match against the eight literals; "#n/a" or " #N/A" is not an error
// literal.
bool isErrorLiteral(QStringView text) {
    static const char16_t* const literals[] = {u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!",
                                               u"#NAME?", u"#NUM!",   u"#N/A",    u"#GETTING_DATA"};
    for (const char16_t* l : literals) {
        if (text == QStringView(l))
            return true;
    }
    return false;
}

void Cell::setBlank() {
    type_ = ValueType::Blank;
    text_.clear();
    number_ = 0;
}

void Cell::setText(const QString& text) {
    type_ = ValueType::Text;
    text_ = text;
    number_ = 0;
}

void Cell::setNumber(double value) {
    type_ = ValueType::Number;
    text_.clear();
    number_ = value;
}

void Cell::setBoolean(bool value) {
    type_ = ValueType::Boolean;
    text_.clear();
    // A boolean is kept in number_ as 1 or 0; boolean() also checks the type, so a Number cell
    // holding 1 is not true.
    number_ = value ? 1 : 0;
}

void Cell::setError(const QString& literal) {
    type_ = ValueType::Error;
    text_ = literal;
    number_ = 0;
}

void Cell::setFormula(const QString& formula) {
    // Only the formula changes; the value set before stays as its cached result. An empty string
    // frees the string, so hasFormula() turns false.
    if (formula.isEmpty())
        formula_.reset();
    else
        formula_ = std::make_unique<QString>(formula);
}

// Rows and cells are kept sorted by index; loaders append in order, so the end is the common case.
template <typename Vec, typename Key> static auto lowerBound(Vec& v, int index, Key key) {
    // A key above the last one, or an empty vector, goes straight to end() without a search.
    // Example: cells at columns 1, 3, 5 and column 7 returns end(); column 3 does a binary search
    // and lands on 3.
    if (v.empty() || key(v.back()) < index)
        return v.end();
    return std::lower_bound(v.begin(), v.end(), index,
                            [&](const auto& item, int i) { return key(item) < i; });
}

static int columnOf(const Cell& c) {
    return c.column();
}
static int indexOf(const Row& r) {
    return r.index();
}

const Cell* Row::cell(int column) const {
    auto it = lowerBound(cells_, column, columnOf);
    // lower_bound gives the first cell at or past the column; the equality check turns a near miss
    // (column 4 landing on 5) into nullptr.
    return it != cells_.end() && it->column() == column ? &*it : nullptr;
}

Cell* Row::cell(int column) {
    // Reuses the const lookup; casting the result back is valid because *this is not const here.
    return const_cast<Cell*>(std::as_const(*this).cell(column));
}

Row::Row(int index, std::vector<Cell> cells) : cells_(std::move(cells)), index_(index) {
    const auto byColumn = [](const Cell& a, const Cell& b) { return a.column() < b.column(); };
    // With >= the search finds the first pair that is not strictly ascending; finding none means
    // the cells are sorted and unique, so nothing is done.
    if (std::adjacent_find(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
            return a.column() >= b.column();
        }) == cells_.end())
        return;
    // stable_sort keeps the given order among equal columns, so the last of each run is the one
    // given last. Example: 2a, 1, 2b sorts to 1, 2a, 2b and keeps 1 and 2b.
    std::stable_sort(cells_.begin(), cells_.end(), byColumn);
    // Keep the last of each run of equal columns.
    auto out = cells_.begin();
    for (auto it = cells_.begin(); it != cells_.end(); ++it) {
        // Skips each cell followed by one of the same column, so only a run's last cell is moved
        // to out.
        if (std::next(it) != cells_.end() && std::next(it)->column() == it->column())
            continue;
        if (out != it)
            *out = std::move(*it);
        ++out;
    }
    cells_.erase(out, cells_.end());
}

Cell& Row::createCell(int column) {
    auto it = lowerBound(cells_, column, columnOf);
    if (it != cells_.end() && it->column() == column)
        return *it;
    // Inserting before it keeps the column order; later cells shift, and the vector may
    // reallocate.
    return *cells_.emplace(it, column);
}

const Row* Sheet::row(int index) const {
    auto it = lowerBound(rows_, index, indexOf);
    return it != rows_.end() && it->index() == index ? &*it : nullptr;
}

Row* Sheet::row(int index) {
    return const_cast<Row*>(std::as_const(*this).row(index));
}

Row& Sheet::createRow(int index) {
    auto it = lowerBound(rows_, index, indexOf);
    if (it != rows_.end() && it->index() == index)
        return *it;
    // Same ordered insert as createCell, for rows.
    return *rows_.emplace(it, index);
}

// Merges rows [first, last), all of one index, into *first: of the cells that share a column the one of the
// latest row stays. One sort over the run's cells, however many rows it has and whatever their order.
static void mergeRun(std::vector<Row>::iterator first, std::vector<Row>::iterator last,
                     std::vector<Cell>& (*cellsOf)(Row&)) {
    // Sorting these by column, then row position in the run, then cell position puts the latest
    // occurrence last in each column group; 32-bit fields keep each ref small.
    struct Ref {
        int column;
        std::uint32_t row;
        std::uint32_t at;
    };
    std::size_t total = 0;
    for (auto it = first; it != last; ++it)
        total += cellsOf(*it).size();
    std::vector<Ref> refs;
    refs.reserve(total);
    for (auto it = first; it != last; ++it) {
        const auto& cells = cellsOf(*it);
        for (std::size_t i = 0; i < cells.size(); ++i)
            refs.push_back({cells[i].column(), std::uint32_t(it - first), std::uint32_t(i)});
    }
    std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
        return a.column != b.column ? a.column < b.column : a.row != b.row ? a.row < b.row : a.at < b.at;
    });
    const auto lastOfColumn = [&](std::size_t i) {
        return i + 1 == refs.size() || refs[i + 1].column != refs[i].column;
    };
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < refs.size(); ++i)
        distinct += lastOfColumn(i);
    std::vector<Cell> merged;
    merged.reserve(distinct);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (!lastOfColumn(i))
            continue;
        // Moves only each column's last ref; the other cells are dropped with their rows' vectors
        // below. Example: row 0 with columns {1,3} and row 1 with {3,4} keeps 1 from row 0 and 3
        // and 4 from row 1.
        merged.push_back(std::move(cellsOf(first[refs[i].row])[refs[i].at]));
    }
    for (auto it = first; it != last; ++it)
        std::vector<Cell>().swap(cellsOf(*it));
    cellsOf(*first) = std::move(merged);
}

void Sheet::setRows(std::vector<Row> rows) {
    const auto byIndex = [](const Row& a, const Row& b) { return a.index() < b.index(); };
    const auto notAscending = [](const Row& a, const Row& b) { return a.index() >= b.index(); };
    // Rows already strictly ascending are taken as they are.
    if (std::adjacent_find(rows.begin(), rows.end(), notAscending) != rows.end()) {
        // is_sorted allows equal neighbours, so sorted input with repeats skips the sort and only
        // merges. stable_sort keeps given order among equal indexes, which mergeRun needs for the
        // later row to win.
        if (!std::is_sorted(rows.begin(), rows.end(), byIndex))
            std::stable_sort(rows.begin(), rows.end(), byIndex);
        auto out = rows.begin();
        for (auto it = rows.begin(); it != rows.end();) {
            auto runEnd = std::next(it);
            while (runEnd != rows.end() && runEnd->index() == it->index())
                ++runEnd;
            if (std::distance(it, runEnd) > 1)
                mergeRun(it, runEnd, [](Row& r) -> std::vector<Cell>& { return r.cells_; });
            // Compacts: each run leaves one row at out, the merged first row.
            if (out != it)
                *out = std::move(*it);
            ++out;
            it = runEnd;
        }
        rows.erase(out, rows.end());
    }
    rows_ = std::move(rows);
}

StyleId Sheet::styleForNewCell(int row, int column) const {
    // A column style counts only when nonzero. A row style counts by its hasStyle flag, even when
    // it is 0.
    if (const ColumnFormat* c = layout_.column(column); c && c->style != 0)
        return c->style;
    if (const RowFormat* r = layout_.row(row); r && r->hasStyle)
        return r->style;
    return 0;
}

Workbook::Workbook() = default;

Workbook Workbook::withEmptySheet() {
    Workbook wb;
    wb.addSheet(QStringLiteral("Sheet1"));
    return wb;
}

Sheet& Workbook::addSheet(const QString& name) {
    sheets_.push_back(std::make_unique<Sheet>(name));
    // Only the first sheet added becomes active; later ones leave active_ alone.
    if (active_ < 0)
        active_ = 0;
    return *sheets_.back();
}

void Workbook::setActiveSheetIndex(int index) {
    // An out-of-range index throws and leaves the active sheet unchanged.
    if (index < 0 || index >= sheetCount())
        throw WorkbookError("sheet index " + std::to_string(index) + " out of range");
    active_ = index;
}

} // namespace sabrel::workbook
