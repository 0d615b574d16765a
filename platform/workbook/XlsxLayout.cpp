/*
 * Turns worksheet XML into a SheetLayout and writes one back out. SheetLayoutReader is fed element
 * starts and ends plus each row's attributes. From these it gathers the defaults, column and row
 * formats, merged ranges and the frozen pane of the first sheetView. It reserves room in budget_
 * before each push_back, and finish then hands everything to the SheetLayout. The append functions
 * write that layout back as sheetViews, sheetFormatPr and cols, row attributes, and mergeCells,
 * keeping a style id only when it is below styleCount.
 */
#include "platform/workbook/XlsxLayout.h"

#include "platform/workbook/XlsxWriteXml.h"

#include <algorithm>
#include <cmath>

namespace sabrel::workbook::xlsx {

// ---- reading ------------------------------------------------------------------------------------------

StyleId SheetLayoutReader::styleOf(const char* xf) const {
    // Missing, unparsable or out-of-range xf indices all give style 0; for example "3" with two
    // entries in byXf_ gives 0.
    std::size_t index = 0;
    return xf && parseInt(std::string_view(xf), index) && index < byXf_.size() ? byXf_[index] : 0;
}

namespace {

// A size in characters or points: finite, not negative, at most what a spreadsheet allows.
std::optional<double> size(const char* value, double max) {
    // Unparsable or negative values give no size; larger ones are clamped, so a width of 300 with
    // max 255 becomes 255.
    double v = 0;
    if (!value || !parseDouble(value, v) || v < 0)
        return std::nullopt;
    return std::min(v, max);
}

// Fractions are floored and missing or non-positive values give 0, so "2.7" gives 2 and "-1" gives
// 0.
int count(const char* value, int max) {
    double v = 0;
    return value && parseDouble(value, v) && v > 0 ? int(std::min(std::floor(v), double(max))) : 0;
}

} // namespace

void SheetLayoutReader::start(std::string_view name, const char** attrs) {
    if (name == "sheetView") {
        // views_ counts every sheetView, so inView_ is true only inside the first one; panes of
        // later views are ignored.
        inView_ = ++views_ == 1;
    } else if (name == "pane" && inView_) {
        // A missing state reads as empty, which is not frozen, so such a pane is dropped.
        const std::string_view state = trimmed(attribute(attrs, "state") ? attribute(attrs, "state") : "");
        if (state != "frozen" && state != "frozenSplit")
            return; // a split that scrolls on both sides is not kept
        // The split stops one short of the limit, which leaves at least one column or row on the
        // scrolling side.
        pane_.columns = count(attribute(attrs, "xSplit"), kMaxColumns - 1);
        pane_.rows = count(attribute(attrs, "ySplit"), kMaxRows - 1);
        // topLeftCell can only move the scrolled area further out, never inside the frozen part;
        // for example, ySplit 2 with topLeftCell A1 keeps topRow at 2.
        pane_.topRow = pane_.rows;
        pane_.leftColumn = pane_.columns;
        if (const char* cell = attribute(attrs, "topLeftCell")) {
            int row = 0, column = 0;
            if (parseCellReference(trimmed(cell), row, column)) {
                pane_.topRow = std::max(row, pane_.rows);
                pane_.leftColumn = std::max(column, pane_.columns);
            }
        }
    } else if (name == "sheetFormatPr") {
        // baseColWidth is taken only when it is an integer from 0 to 255; otherwise the earlier
        // value stays.
        int base = 0;
        if (const char* v = attribute(attrs, "baseColWidth");
            v && parseInt(v, base) && base >= 0 && base <= 255)
            defaults_.baseColumnWidth = base;
        // Each sheetFormatPr overwrites these, and an attribute that is absent clears the matching
        // default.
        defaults_.columnWidth = size(attribute(attrs, "defaultColWidth"), 255);
        defaults_.rowHeight = size(attribute(attrs, "defaultRowHeight"), 409);
        defaults_.customRowHeight = isTrue(attribute(attrs, "customHeight"));
        defaults_.rowsHidden = isTrue(attribute(attrs, "zeroHeight"));
    } else if (name == "col") {
        int first = 0, last = 0;
        const char* min = attribute(attrs, "min");
        const char* max = attribute(attrs, "max");
        // min and max are 1-based. A range starting past kMaxColumns is dropped, and one ending
        // past it is cut at the last column.
        if (!min || !max || !parseInt(min, first) || !parseInt(max, last) || first < 1 || last < first ||
            first > kMaxColumns)
            return;
        ColumnFormat c;
        c.first = first - 1;
        c.last = std::min(last, kMaxColumns) - 1;
        c.width = size(attribute(attrs, "width"), 255);
        c.style = styleOf(attribute(attrs, "style"));
        c.hidden = isTrue(attribute(attrs, "hidden"));
        c.customWidth = isTrue(attribute(attrs, "customWidth"));
        // The budget is charged before the vector can grow, so an oversized sheet fails before it
        // allocates.
        budget_.reserveFor(columns_);
        columns_.push_back(c);
    } else if (name == "mergeCell") {
        const char* ref = attribute(attrs, "ref");
        const std::string_view r = trimmed(ref ? ref : "");
        const auto colon = r.find(':');
        CellRange range;
        // A ref without a colon, such as a single cell, is skipped.
        if (colon == std::string_view::npos ||
            !parseCellReference(r.substr(0, colon), range.firstRow, range.firstColumn) ||
            !parseCellReference(r.substr(colon + 1), range.lastRow, range.lastColumn))
            return;
        // Reversed corners are put in order, so C3:A1 is stored as A1:C3.
        if (range.firstRow > range.lastRow)
            std::swap(range.firstRow, range.lastRow);
        if (range.firstColumn > range.lastColumn)
            std::swap(range.firstColumn, range.lastColumn);
        if (range.firstRow == range.lastRow && range.firstColumn == range.lastColumn)
            return; // one cell: nothing merged
        budget_.reserveFor(merges_);
        merges_.push_back(range);
    }
}

void SheetLayoutReader::end(std::string_view name) {
    if (name == "sheetView")
        inView_ = false;
}

void SheetLayoutReader::row(int index, const char** attrs) {
    RowFormat r;
    r.row = index;
    const char* style = nullptr;
    // One pass over the attributes: this runs for every row.
    for (; *attrs; attrs += 2) {
        const std::string_view name = localName(attrs[0]);
        if (name == "ht")
            r.height = size(attrs[1], 409);
        else if (name == "customHeight")
            r.customHeight = isTrue(attrs[1]);
        else if (name == "hidden")
            r.hidden = isTrue(attrs[1]);
        else if (name == "customFormat")
            r.hasStyle = isTrue(attrs[1]);
        else if (name == "s")
            style = attrs[1];
    }
    // The s attribute counts only when customFormat is true, whatever order the two attributes
    // come in.
    if (r.hasStyle)
        r.style = styleOf(style);
    // Writers that give every row its height, the default one included, make no entry for it.
    if (r.height && !r.customHeight && defaults_.rowHeight && *r.height == *defaults_.rowHeight)
        r.height.reset();
    // A row with no height, not hidden and with no style adds nothing to the layout, so no entry
    // is made.
    if (!r.height && !r.hidden && !r.hasStyle)
        return;
    budget_.reserveFor(rows_);
    rows_.push_back(r);
}

void SheetLayoutReader::finish(SheetLayout& layout) {
    layout.defaults = defaults_;
    layout.frozenPane = pane_;
    layout.setColumns(std::move(columns_));
    // Sorting the rows may take a copy of them.
    const std::uint64_t sorting = Budget::heapBlock(rows_.size() * sizeof(RowFormat));
    // The sorting cost is charged only while setRows runs and is given back afterwards.
    budget_.charge(sorting);
    layout.setRows(std::move(rows_));
    budget_.release(sorting);
    layout.merges = std::move(merges_);
}

// ---- writing ------------------------------------------------------------------------------------------

void appendSheetViews(std::string& out, const SheetLayout& layout, bool selected) {
    // Only the selected sheet gets tabSelected.
    out += selected ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\""
                    : "<sheetViews><sheetView workbookViewId=\"0\"";
    const FrozenPane& pane = layout.frozenPane;
    // Without a frozen pane, the sheetView closes on itself.
    if (!pane.isFrozen()) {
        out += "/></sheetViews>";
        return;
    }
    out += "><pane";
    if (pane.columns > 0)
        appendAttribute(out, "xSplit", pane.columns);
    if (pane.rows > 0)
        appendAttribute(out, "ySplit", pane.rows);
    out += " topLeftCell=\"";
    // As on reading, the top-left cell is never inside the frozen rows or columns.
    appendCellReference(out, std::max(pane.topRow, pane.rows), std::max(pane.leftColumn, pane.columns));
    // A split in both directions makes bottomRight active, rows alone make bottomLeft active, and
    // columns alone make topRight active.
    out += pane.rows > 0 && pane.columns > 0 ? "\" activePane=\"bottomRight\""
           : pane.rows > 0                   ? "\" activePane=\"bottomLeft\""
                                             : "\" activePane=\"topRight\"";
    out += " state=\"frozen\"/></sheetView></sheetViews>";
}

void appendColumns(std::string& out, const SheetLayout& layout, int styleCount) {
    const SheetDefaults& d = layout.defaults;
    // sheetFormatPr is written only when some default differs from a default-constructed
    // SheetDefaults.
    if (d != SheetDefaults{}) {
        out += "<sheetFormatPr";
        if (d.baseColumnWidth != SheetDefaults{}.baseColumnWidth)
            appendAttribute(out, "baseColWidth", d.baseColumnWidth);
        if (d.columnWidth)
            appendNumberAttribute(out, "defaultColWidth", *d.columnWidth);
        // The height is required; 15 points is the usual one.
        appendNumberAttribute(out, "defaultRowHeight", d.rowHeight.value_or(15));
        if (d.customRowHeight)
            out += " customHeight=\"1\"";
        if (d.rowsHidden)
            out += " zeroHeight=\"1\"";
        out += "/>";
    }
    if (layout.columns().empty())
        return;
    out += "<cols>";
    for (const ColumnFormat& c : layout.columns()) {
        out += "<col";
        appendAttribute(out, "min", c.first + 1);
        appendAttribute(out, "max", c.last + 1);
        if (c.width)
            appendNumberAttribute(out, "width", *c.width);
        // Style 0 and ids at or past styleCount are left out, which falls back to the default
        // style.
        if (c.style != 0 && c.style < styleCount)
            appendAttribute(out, "style", c.style);
        if (c.hidden)
            out += " hidden=\"1\"";
        if (c.customWidth)
            out += " customWidth=\"1\"";
        out += "/>";
    }
    out += "</cols>";
}

void appendRowAttributes(std::string& out, const RowFormat& row, int styleCount) {
    if (row.hasStyle) {
        // An out-of-range row style is written as 0, but customFormat is still set.
        appendAttribute(out, "s", row.style < styleCount ? row.style : 0);
        out += " customFormat=\"1\"";
    }
    if (row.height) {
        appendNumberAttribute(out, "ht", *row.height);
        // customHeight is written only together with ht.
        if (row.customHeight)
            out += " customHeight=\"1\"";
    }
    if (row.hidden)
        out += " hidden=\"1\"";
}

void appendMerges(std::string& out, const SheetLayout& layout) {
    if (layout.merges.empty())
        return;
    out += "<mergeCells";
    // count equals the number of mergeCell elements written below.
    appendAttribute(out, "count", static_cast<long long>(layout.merges.size()));
    out += '>';
    for (const CellRange& m : layout.merges) {
        out += "<mergeCell ref=\"";
        appendCellReference(out, m.firstRow, m.firstColumn);
        out += ':';
        appendCellReference(out, m.lastRow, m.lastColumn);
        out += "\"/>";
    }
    out += "</mergeCells>";
}

} // namespace sabrel::workbook::xlsx
