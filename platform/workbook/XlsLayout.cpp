// A worksheet's layout records. Widths count 1/256 of a character in the file and characters in the
// model; heights count twips (1/20 point) in the file and points in the model. Entries that reach past
// the sheet's 65,536 rows and 256 columns are cut at its edge, as spreadsheet programs cut them (a column
// range of an .xlsx file often runs to its last column, 16,384).

#include "platform/workbook/XlsLayout.h"

#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cmath>

namespace sabrel::workbook::xls {

namespace {

using namespace biff;

constexpr int kMaxHeightTwips = 8180; // 409 points, the tallest row
constexpr std::size_t kMaxMergesPerRecord = 1026;

// The width of a column without one of its own: the sheet's standard width, else its base width and the
// padding of 5 pixels beside a digit of 7, as Excel measures columns in its default font.
int defaultWidthUnits(const SheetDefaults& d) {
    return d.columnWidth ? int(std::lround(*d.columnWidth * 256)) : d.baseColumnWidth * 256 + 183;
}

std::uint16_t widthUnits(double characters) {
    return std::uint16_t(std::clamp<long>(std::lround(characters * 256), 0, 0xFFFF));
}

std::uint16_t twips(double points) {
    return std::uint16_t(std::clamp<long>(std::lround(points * 20), 0, kMaxHeightTwips));
}

double points(int twips) {
    return std::min(twips, kMaxHeightTwips) / 20.0;
}

} // namespace

// ---- reading ------------------------------------------------------------------------------------------

bool LayoutReader::takes(std::uint16_t type) {
    switch (type) {
    case DefColWidth:
    case StandardWidth:
    case DefaultRowHeight:
    case ColInfo:
    case RowRecord:
    case MergedCells:
    case Window2:
    case Pane:
        return true;
    default:
        return false;
    }
}

void LayoutReader::read(const RecordView& r) {
    switch (r.type) {
    case DefColWidth:
        defaults_.baseColumnWidth = std::min<int>(u16(r.body), 255);
        break;
    case StandardWidth:
        defaults_.columnWidth = u16(r.body) / 256.0;
        break;
    case DefaultRowHeight:
        defaults_.customRowHeight = r.body[0] & 0x01;
        defaults_.rowsHidden = r.body[0] & 0x02;
        defaultRowTwips_ = u16(r.body + 2);
        defaults_.rowHeight = points(defaultRowTwips_);
        break;
    case ColInfo:
        columnInfo(r);
        break;
    case RowRecord:
        row(r);
        break;
    case MergedCells:
        merges(r);
        break;
    case Window2:
        if (!windowOptions_) // a sheet has one view
            windowOptions_ = u16(r.body);
        break;
    case Pane:
        pane_ = FrozenPane{u16(r.body + 2), u16(r.body), u16(r.body + 4), u16(r.body + 6)};
        break;
    default:
        break;
    }
}

void LayoutReader::columnInfo(const RecordView& r) {
    const int first = u16(r.body);
    const int last = std::min<int>(u16(r.body + 2), kMaxColumns - 1);
    if (first > last)
        return;
    const std::uint16_t options = u16(r.body + 8);
    ColumnFormat c;
    c.first = first;
    c.last = last;
    c.width = u16(r.body + 4) / 256.0;
    c.style = styles_.styleOf(u16(r.body + 6));
    c.hidden = options & 0x01;
    c.customWidth = options & 0x02;
    budget_.reserveFor(columns_);
    columns_.push_back(c);
}

void LayoutReader::row(const RecordView& r) {
    const std::uint16_t height = u16(r.body + 6);
    const std::uint16_t options = u16(r.body + 12);
    RowFormat f;
    f.row = u16(r.body);
    f.hidden = options & 0x20;
    f.customHeight = options & 0x40;
    f.hasStyle = options & 0x80;
    if (f.hasStyle)
        f.style = styles_.styleOf(u16(r.body + 14) & 0x0FFF);
    // Every row has a ROW record with a height; only one that was set, or that differs from the sheet's
    // default, is the row's own (the top bit marks the default height in some writers' files).
    const int own = height & 0x7FFF;
    if (!(height & 0x8000) && (f.customHeight || own != defaultRowTwips_))
        f.height = points(own);
    if (!f.height && !f.hidden && !f.hasStyle)
        return;
    budget_.reserveFor(rows_);
    rows_.push_back(f);
}

void LayoutReader::merges(const RecordView& r) {
    const std::size_t count = u16(r.body);
    if (r.size < 2 + 8 * count)
        damaged("a merged cells record lists more ranges than it holds");
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = r.body + 2 + 8 * i;
        CellRange m{u16(p), u16(p + 4), u16(p + 2), std::min<int>(u16(p + 6), kMaxColumns - 1)};
        if (m.firstRow > m.lastRow || m.firstColumn > m.lastColumn ||
            (m.firstRow == m.lastRow && m.firstColumn == m.lastColumn))
            continue; // nothing merged
        budget_.reserveFor(merges_);
        merges_.push_back(m);
    }
}

void LayoutReader::finish(SheetLayout& layout) {
    layout.defaults = defaults_;
    // A split that scrolls on both sides is not kept: only a frozen one.
    if (pane_ && windowOptions_ && (*windowOptions_ & 0x0008)) {
        FrozenPane p = *pane_;
        p.columns = std::min(p.columns, kMaxColumns - 1);
        p.leftColumn = std::clamp(p.leftColumn, p.columns, kMaxColumns - 1);
        p.topRow = std::max(p.topRow, p.rows);
        if (p.isFrozen())
            layout.frozenPane = p;
    }
    const int standard = defaultWidthUnits(defaults_);
    for (ColumnFormat& c : columns_) {
        if (!c.customWidth && int(*c.width * 256) == standard)
            c.width.reset(); // the sheet's default, written because COLINFO has no room for "none"
    }
    layout.setColumns(std::move(columns_));
    // Sorting the rows may take a copy of them.
    const std::uint64_t sorting = MemoryBudget::heapBlock(rows_.size() * sizeof(RowFormat));
    budget_.charge(sorting);
    layout.setRows(std::move(rows_));
    budget_.release(sorting);
    layout.merges = std::move(merges_);
}

// ---- writing ------------------------------------------------------------------------------------------

void writeColumns(Buffer& out, const SheetLayout& layout, const StyleWriter& styles) {
    const SheetDefaults& d = layout.defaults;
    if (d.rowHeight || d.customRowHeight || d.rowsHidden) {
        const std::size_t r = out.begin(DefaultRowHeight);
        out.u16(std::uint16_t((d.customRowHeight ? 0x01 : 0) | (d.rowsHidden ? 0x02 : 0)));
        out.u16(d.rowHeight ? twips(*d.rowHeight) : 255);
        out.end(r);
    }
    std::size_t r = out.begin(DefColWidth);
    out.u16(std::uint16_t(std::clamp(d.baseColumnWidth, 0, 255)));
    out.end(r);
    const int standard = defaultWidthUnits(d);
    for (const ColumnFormat& c : layout.columns()) {
        if (c.first < 0 || c.first >= kMaxColumns || c.last < c.first)
            continue;
        r = out.begin(ColInfo);
        out.u16(std::uint16_t(c.first));
        out.u16(std::uint16_t(std::min(c.last, kMaxColumns - 1)));
        out.u16(c.width ? widthUnits(*c.width) : std::uint16_t(std::clamp(standard, 0, 0xFFFF)));
        out.u16(styles.xfOf(c.style));
        out.u16(std::uint16_t((c.hidden ? 0x01 : 0) | (c.customWidth ? 0x02 : 0)));
        out.u16(0);
        out.end(r);
    }
}

void writeRow(Buffer& out, int index, const Row* row, const RowFormat* format, const SheetLayout& layout,
              const StyleWriter& styles) {
    const bool cells = row && !row->cells().empty();
    const std::optional<double>& standard = layout.defaults.rowHeight;
    const std::size_t r = out.begin(RowRecord);
    out.u16(std::uint16_t(index));
    out.u16(cells ? std::uint16_t(row->cells().front().column()) : 0);
    out.u16(cells ? std::uint16_t(row->cells().back().column() + 1) : 0);
    out.u16(format && format->height ? twips(*format->height) : standard ? twips(*standard) : 255);
    out.u16(0);
    out.u16(0);
    std::uint16_t options = 0x0100;
    if (format) {
        options |=
            (format->hidden ? 0x20 : 0) | (format->customHeight ? 0x40 : 0) | (format->hasStyle ? 0x80 : 0);
    }
    out.u16(options);
    out.u16(format && format->hasStyle ? styles.xfOf(format->style) : kFirstCellXf - 1);
    out.end(r);
}

void writeView(Buffer& out, const SheetLayout& layout, bool active) {
    const FrozenPane& pane = layout.frozenPane;
    const int rows = std::clamp(pane.rows, 0, kMaxRows - 1);
    const int columns = std::clamp(pane.columns, 0, kMaxColumns - 1);
    const bool frozen = rows > 0 || columns > 0;
    std::size_t r = out.begin(Window2);
    // Grid, headers, zeros, outline symbols; the active sheet is selected; frozen without a split.
    out.u16(std::uint16_t((active ? 0x06B6 : 0x00B6) | (frozen ? 0x0108 : 0)));
    out.u16(0);
    out.u16(0);
    out.u16(0x40); // automatic grid colour
    out.zeros(10);
    out.end(r);
    if (frozen) {
        r = out.begin(biff::Pane);
        out.u16(std::uint16_t(columns));
        out.u16(std::uint16_t(rows));
        out.u16(std::uint16_t(std::clamp(pane.topRow, rows, kMaxRows - 1)));
        out.u16(std::uint16_t(std::clamp(pane.leftColumn, columns, kMaxColumns - 1)));
        out.u8(rows > 0 && columns > 0 ? 0 : rows > 0 ? 2 : 1); // the pane that scrolls both ways, or the one
        out.u8(0);
        out.end(r);
    }
    if (layout.defaults.columnWidth) {
        r = out.begin(StandardWidth);
        out.u16(widthUnits(*layout.defaults.columnWidth));
        out.end(r);
    }
    std::vector<CellRange> merges;
    for (CellRange m : layout.merges) {
        m.lastRow = std::min(m.lastRow, kMaxRows - 1);
        m.lastColumn = std::min(m.lastColumn, kMaxColumns - 1);
        if (m.firstRow >= 0 && m.firstColumn >= 0 && m.firstRow <= m.lastRow && m.firstColumn <= m.lastColumn)
            merges.push_back(m);
    }
    for (std::size_t at = 0; at < merges.size(); at += kMaxMergesPerRecord) {
        const std::size_t n = std::min(kMaxMergesPerRecord, merges.size() - at);
        r = out.begin(MergedCells);
        out.u16(std::uint16_t(n));
        for (std::size_t i = at; i < at + n; ++i) {
            out.u16(std::uint16_t(merges[i].firstRow));
            out.u16(std::uint16_t(merges[i].lastRow));
            out.u16(std::uint16_t(merges[i].firstColumn));
            out.u16(std::uint16_t(merges[i].lastColumn));
        }
        out.end(r);
    }
}

} // namespace sabrel::workbook::xls
