/*
 * Paints one area of a sheet in layers, each over the last: background, grid, fills, texts and
 * borders. paint first places the shown rows and columns, with one neighbour section on each side,
 * into slots that hold each cell and its resolved look. It then marks the slots that belong to
 * merged ranges found through the MergeIndex, and every later step reads those slots and merges_.
 * All texts are gathered into texts_ before any is drawn, so the grid lines that spilling text
 * hides are painted over before any text appears. painter_ and area_ are valid only during paint.
 */
#include "app/SheetPainter.h"

#include "app/PaintBands.h"
#include "app/ShownText.h"
#include "platform/workbook/CellText.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sabrel::app {
namespace wb = workbook;
using H = wb::HorizontalAlignment;
using V = wb::VerticalAlignment;

namespace {

// Blank pixels between a cell's edge and its text.
constexpr int kPadding = 2;
// A text repeated to fill its cell is repeated at most this often.
constexpr int kMaxRepeats = 1000;

// How a border line looks: its width in pixels and its dashes (on, off, on, off, ...; empty: solid).
struct LineForm {
    int width;
    std::vector<int> dashes;
    // A double line is drawn as two one-pixel strips, one on each side of the grid line; its width
    // only sets how far it reaches past corners.
    bool isDouble = false;
};

const LineForm& lineForm(wb::BorderStyle style) {
    using S = wb::BorderStyle;
    // Entries are looked up by the numeric value of the border style, so their order must follow
    // the enumeration's.
    static const std::array<LineForm, 14> forms = {{
        {0, {}},                 // None
        {1, {}},                 // Thin
        {2, {}},                 // Medium
        {1, {3, 1}},             // Dashed
        {1, {2, 2}},             // Dotted
        {3, {}},                 // Thick
        {3, {}, true},           // Double
        {1, {1, 1}},             // Hair
        {2, {9, 3}},             // MediumDashed
        {1, {9, 3, 3, 3}},       // DashDot
        {2, {9, 3, 3, 3}},       // MediumDashDot
        {1, {9, 3, 3, 3, 3, 3}}, // DashDotDot
        {2, {9, 3, 3, 3, 3, 3}}, // MediumDashDotDot
        {2, {11, 1, 5, 1}},      // SlantDashDot
    }};
    const auto i = std::size_t(style);
    // A style value past the table is drawn as Thin.
    return forms[i < forms.size() ? i : std::size_t(S::Thin)];
}

// Of two lines on one edge, the one a spreadsheet shows: the heavier; of equal weight, the first.
int weight(wb::BorderStyle style) {
    using S = wb::BorderStyle;
    // Dashed and dotted lines rank below Thin, medium lines above it, and Double ranks highest.
    // For example, a Thin right edge beside a Dotted left edge shows Thin.
    switch (style) {
    case S::None:
        return 0;
    case S::Hair:
        return 1;
    case S::Dotted:
        return 2;
    case S::DashDotDot:
        return 3;
    case S::DashDot:
        return 4;
    case S::Dashed:
        return 5;
    case S::Thin:
        return 6;
    case S::MediumDashDotDot:
        return 7;
    case S::SlantDashDot:
        return 8;
    case S::MediumDashDot:
        return 9;
    case S::MediumDashed:
        return 10;
    case S::Medium:
        return 11;
    case S::Thick:
        return 12;
    case S::Double:
        return 13;
    }
    // A value outside the enumeration weighs as much as Thin.
    return 6;
}

const EdgeLook& heavier(const EdgeLook& a, const EdgeLook& b) {
    // On a tie it keeps a, which callers pass as the edge of the left or upper cell.
    return weight(b.style) > weight(a.style) ? b : a;
}

// General alignment: numbers right, Booleans and errors centred, text left.
H resolved(H horizontal, const wb::Cell& cell) {
    if (horizontal != H::General)
        return horizontal;
    switch (cell.type()) {
    case wb::ValueType::Number:
        return H::Right;
    case wb::ValueType::Boolean:
    case wb::ValueType::Error:
        return H::Center;
    default:
        return H::Left;
    }
}

// One line needs no line breaks: a spreadsheet shows them only in wrapped cells.
QString oneLine(QString text) {
    // Text without line breaks is returned unchanged. A CR LF pair becomes one blank before lone
    // breaks are replaced, so the pair does not give two blanks.
    if (text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(u'\n', u' ');
        text.replace(u'\r', u' ');
    }
    return text;
}

// The letters of `text` one under the other.
QString stacked(const QString& text) {
    QString out;
    // Grapheme boundaries keep a letter together with its combining marks on one line.
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary returns -1 past the end, which ends the loop; an empty text gives an empty
    // result.
    for (qsizetype from = 0, to; (to = letters.toNextBoundary()) > 0; from = to) {
        if (!out.isEmpty())
            out += u'\n';
        out += QStringView(text).mid(from, to - from);
    }
    return out;
}

Qt::Alignment qtAlignment(H horizontal, V vertical) {
    // Any horizontal value other than Right and Center is placed left. Any vertical value other
    // than Top and Bottom, including Justify and Distributed, is centred.
    Qt::Alignment a = horizontal == H::Right    ? Qt::AlignRight
                      : horizontal == H::Center ? Qt::AlignHCenter
                                                : Qt::AlignLeft;
    a |= vertical == V::Top ? Qt::AlignTop : vertical == V::Bottom ? Qt::AlignBottom : Qt::AlignVCenter;
    return a;
}

} // namespace

// One text to draw, measured and placed while texts are collected, so drawing needs no style
// look-ups.
struct SheetPainter::Text {
    enum class Kind { Line, Wrapped, Turned, Stacked };
    Kind kind = Kind::Line;
    QString text;
    const FontLook* font = nullptr;
    QRect box;   // the cell or merged range, its right and bottom grid lines included
    QRect shown; // where the text may show
    H horizontal = H::Left;
    V vertical = V::Bottom;
    int indent = 0; // pixels
    int width = 0;  // of a single line
    int x = 0;      // where a single line starts
    // In degrees; drawText turns by its negative, so positive values turn the text
    // counterclockwise on screen.
    int rotation = 0;
};

SheetPainter::SheetPainter(const wb::Workbook& workbook, const wb::Sheet& sheet, SheetLook& look,
                           const MergeIndex& merges, const SheetGeometry& geometry, const SheetColors& colors)
    : workbook_(workbook), sheet_(sheet), look_(look), mergeIndex_(merges), geometry_(geometry),
      colors_(colors) {}

SheetPainter::~SheetPainter() = default;

// A row before the first or past the last gives a default Section, the neighbour slot used when
// the view touches the sheet's edge.
Section SheetPainter::rowSection(int row) const {
    if (row < 0 || row >= geometry_.rowCount())
        return {};
    return {row, geometry_.rowPos(row), geometry_.rowSize(row)};
}

Section SheetPainter::columnSection(int column) const {
    if (column < 0 || column >= geometry_.columnCount())
        return {};
    return {column, geometry_.columnPos(column), geometry_.columnSize(column)};
}

const CellLook& SheetPainter::lookAt(int row, int column, const wb::Cell* cell) {
    // A cell that is not stored takes the style the sheet would give a new cell there, so empty
    // cells in a formatted row or column still show fills and borders.
    return look_.cell(cell ? cell->style() : sheet_.styleForNewCell(row, column));
}

bool SheetPainter::isEmptyAt(const wb::Row* row, int rowIndex, int column) const {
    const wb::Cell* cell = row ? row->cell(column) : nullptr;
    // A cell inside any merged range counts as taken, so text never spills into a merge.
    return (!cell || cell->type() == wb::ValueType::Blank) && !mergeIndex_.at(rowIndex, column);
}

void SheetPainter::paint(QPainter& painter, const QRect& area, const std::vector<Section>& rows,
                         const std::vector<Section>& columns) {
    painter_ = &painter;
    area_ = area;
    // Every drawing step below is clipped to the area; a step that narrows the clip sets it back
    // to area_ afterwards.
    painter.setClipRect(area_);
    fillInBands(painter, area_, area_, colors_.background);
    // Without a shown row or column, only the background is painted.
    if (!rows.empty() && !columns.empty()) {
        placeCells(rows, columns);
        placeMerges();
        drawGrid();
        drawFills();
        texts_.clear();
        // Resetting it makes the first text set its font and pen; drawDiagonals resets it too,
        // because it changes the pen.
        fontSet_ = nullptr;
        // Slots 0 and last are the neighbours outside the view; only the shown rows collect texts.
        for (std::size_t r = 1; r + 1 < rows_.size(); ++r)
            collectTexts(r);
        // Merged ranges add their text after all cells, with spilling off: the text shows across
        // the whole range and goes no farther.
        for (const Merge& m : merges_) {
            if (m.cell && m.cell->type() != wb::ValueType::Blank)
                addText(nullptr, {}, *m.cell, m.rect, *m.look, false);
        }
        for (const Text& text : texts_)
            drawText(text);
        // Borders come last, so fills and text never cover them.
        drawBorders();
    }
    painter.setClipRect(area_);
    painter_ = nullptr;
}

// Adds one section before and one after the shown rows and columns, so that borders and spilling
// text at the view's edges can look at the neighbours.
void SheetPainter::placeCells(const std::vector<Section>& rows, const std::vector<Section>& columns) {
    rows_.clear();
    rows_.push_back(rowSection(rows.front().index - 1));
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    rows_.push_back(rowSection(rows.back().index + 1));
    columns_.clear();
    columns_.push_back(columnSection(columns.front().index - 1));
    columns_.insert(columns_.end(), columns.begin(), columns.end());
    columns_.push_back(columnSection(columns.back().index + 1));

    rowData_.assign(rows_.size(), nullptr);
    // There is one slot per pair of row and column sections. A slot off the sheet keeps no cell
    // and no look, which drawBorders allows for.
    slots_.assign(rows_.size() * columns_.size(), Slot{});
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].index < 0)
            continue;
        const wb::Row* row = sheet_.row(rows_[r].index);
        rowData_[r] = row;
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (columns_[c].index < 0)
                continue;
            Slot& s = slot(r, c);
            // A missing row or cell gives null here, and lookAt then uses the sheet's style for a
            // new cell.
            s.cell = row ? row->cell(columns_[c].index) : nullptr;
            s.look = &lookAt(rows_[r].index, columns_[c].index, s.cell);
        }
    }
}

void SheetPainter::placeMerges() {
    merges_.clear();
    if (mergeIndex_.empty())
        return;
    found_.clear();
    // These give the first and last sections on the sheet, skipping the neighbour sections whose
    // index is negative.
    const auto first = [](const std::vector<Section>& s) { return s[s[0].index < 0 ? 1 : 0].index; };
    const auto last = [](const std::vector<Section>& s) {
        return s[s.back().index < 0 ? s.size() - 2 : s.size() - 1].index;
    };
    mergeIndex_.find(first(rows_), last(rows_), first(columns_), last(columns_), found_);
    // The slots a range covers: sections are in order of index (the ones outside the sheet first and last).
    const auto span = [](const std::vector<Section>& s, int from, int to) {
        std::size_t a = 0;
        // For example, a range over columns 3 to 5, with columns 4..10 shown and 3 as the left
        // neighbour, gives slots a = 0 through b = 3, with b excluded.
        while (a < s.size() && (s[a].index < 0 || s[a].index < from))
            ++a;
        std::size_t b = a;
        while (b < s.size() && s[b].index >= 0 && s[b].index <= to)
            ++b;
        return std::pair{a, b};
    };
    for (const wb::CellRange& range : found_) {
        const auto [r0, r1] = span(rows_, range.firstRow, range.lastRow);
        const auto [c0, c1] = span(columns_, range.firstColumn, range.lastColumn);
        if (r0 >= r1 || c0 >= c1 || slot(r0, c0).merge >= 0)
            continue; // overlaps a range placed before it, which a valid file never has
        // id is the range's index in merges_ and is stored in each slot it covers; a slot already
        // taken by an earlier range keeps its id.
        const int id = int(merges_.size());
        for (std::size_t r = r0; r < r1; ++r) {
            for (std::size_t c = c0; c < c1; ++c) {
                if (slot(r, c).merge < 0)
                    slot(r, c).merge = id;
            }
        }
        Merge m;
        m.range = range;
        const int left = geometry_.columnPos(range.firstColumn);
        const int top = geometry_.rowPos(range.firstRow);
        // The range's last row and column are cut to the sheet, so a range reaching past the
        // sheet's end stops at its last row or column.
        const int lastColumn = std::min(range.lastColumn, geometry_.columnCount() - 1);
        const int lastRow = std::min(range.lastRow, geometry_.rowCount() - 1);
        // m.rect covers the whole range, its right and bottom grid lines included, even the parts
        // outside the view, so fills and text are placed as in the full range.
        m.rect = QRect(QPoint(left, top),
                       QPoint(geometry_.columnPos(lastColumn) + geometry_.columnSize(lastColumn) - 1,
                              geometry_.rowPos(lastRow) + geometry_.rowSize(lastRow) - 1));
        const wb::Row* row = sheet_.row(range.firstRow);
        m.cell = row ? row->cell(range.firstColumn) : nullptr;
        // The range takes the value and look of its top-left cell.
        m.look = &lookAt(range.firstRow, range.firstColumn, m.cell);
        merges_.push_back(m);
    }
}

void SheetPainter::drawGrid() {
    QPainter& painter = *painter_;
    if (!colors_.showGrid)
        return;
    // Lines stop at the bottom of the last shown row or at area_, whichever comes first, so
    // nothing is drawn past the sheet's end.
    const Section& lastRow = rows_[rows_.size() - 2];
    const Section& lastColumn = columns_[columns_.size() - 2];
    const int bottom = std::min(area_.bottom(), lastRow.pos + lastRow.size - 1);
    const int right = std::min(area_.right(), lastColumn.pos + lastColumn.size - 1);
    for (std::size_t c = 1; c + 1 < columns_.size(); ++c) {
        // Each column's grid line is its own last pixel column. For example, a column at 100 that
        // is 64 wide has its line at x = 163.
        const int x = columns_[c].pos + columns_[c].size - 1;
        fillInBands(painter, area_, QRect(x, area_.top(), 1, bottom - area_.top() + 1), colors_.grid);
    }
    for (std::size_t r = 1; r + 1 < rows_.size(); ++r) {
        const int y = rows_[r].pos + rows_[r].size - 1;
        fillInBands(painter, area_, QRect(area_.left(), y, right - area_.left() + 1, 1), colors_.grid);
    }
}

// The background goes down first and the pattern over it, so the gaps in the pattern show the
// background colour.
void SheetPainter::fillCell(const QRect& rect, const FillLook& fill) {
    QPainter& painter = *painter_;
    fillInBands(painter, area_, rect, fill.background);
    if (fill.pattern.style() != Qt::NoBrush)
        fillInBands(painter, area_, rect, fill.pattern);
}

void SheetPainter::drawFills() {
    // A fill covers the grid lines around its cell, as in a spreadsheet.
    for (std::size_t r = 1; r + 1 < rows_.size(); ++r) {
        for (std::size_t c = 1; c + 1 < columns_.size(); ++c) {
            const Slot& s = slot(r, c);
            // The fill starts one pixel up and left, covering the grid lines shared with the cells
            // above and to the left as well as its own lines at pos + size - 1.
            if (s.merge < 0 && s.look->fill->filled)
                fillCell(
                    QRect(columns_[c].pos - 1, rows_[r].pos - 1, columns_[c].size + 1, rows_[r].size + 1),
                    *s.look->fill);
        }
    }
    // A merged range is one cell: the first cell's fill, no grid lines inside.
    for (const Merge& m : merges_) {
        // An unfilled range is painted with the background inside its right and bottom grid lines,
        // wiping the grid drawn across it.
        if (m.look->fill->filled)
            fillCell(m.rect.adjusted(-1, -1, 0, 0), *m.look->fill);
        else
            fillInBands(*painter_, area_, m.rect.adjusted(0, 0, -1, -1), colors_.background);
    }
}

void SheetPainter::collectTexts(std::size_t r) {
    const wb::Row* row = rowData_[r];
    // A row with no stored cells has no text.
    if (!row || row->cells().empty())
        return;
    const Section& rowAt = rows_[r];
    for (std::size_t c = 1; c + 1 < columns_.size(); ++c) {
        const Slot& s = slot(r, c);
        // Merged slots are skipped here; paint adds the text of each range once.
        if (s.cell && s.merge < 0 && s.cell->type() != wb::ValueType::Blank)
            addText(row, rowAt, *s.cell, QRect(columns_[c].pos, rowAt.pos, columns_[c].size, rowAt.size),
                    *s.look, true);
    }
    // The nearest text on each side out of view may spill into it.
    const auto addBeside = [&](const wb::Cell& cell) {
        const int column = cell.column();
        // A cell beside the view that is merged, or that sits in a column of zero width, adds no
        // text.
        if (!mergeIndex_.at(rowAt.index, column) && geometry_.columnSize(column) > 0)
            addText(row, rowAt, cell,
                    QRect(geometry_.columnPos(column), rowAt.pos, geometry_.columnSize(column), rowAt.size),
                    lookAt(rowAt.index, column, &cell), true);
    };
    const std::vector<wb::Cell>& cells = row->cells();
    const auto notBlank = [](const wb::Cell& cell) { return cell.type() != wb::ValueType::Blank; };
    // The cells are searched by column, which requires the row's cells to be in column order.
    const auto firstShown =
        std::lower_bound(cells.begin(), cells.end(), columns_[1].index,
                         [](const wb::Cell& cell, int column) { return cell.column() < column; });
    // This walks left from the first shown column to the nearest non-blank cell, however far away
    // it is. Only that cell can reach into the view, because it stops any spill coming from
    // farther left.
    if (const auto before = std::find_if(std::make_reverse_iterator(firstShown), cells.rend(), notBlank);
        before != cells.rend())
        addBeside(*before);
    // The same is done on the right, past the last shown column.
    const auto afterShown =
        std::upper_bound(cells.begin(), cells.end(), columns_[columns_.size() - 2].index,
                         [](int column, const wb::Cell& cell) { return column < cell.column(); });
    if (const auto after = std::find_if(afterShown, cells.end(), notBlank); after != cells.end())
        addBeside(*after);
}

void SheetPainter::addText(const wb::Row* row, const Section& rowAt, const wb::Cell& cell, const QRect& box,
                           const CellLook& look, bool spills) {
    // A box of a pixel or less across or down has no room for text.
    if (box.width() <= 1 || box.height() <= 1)
        return;
    Text t;
    t.text = shownText(wb::cellText(workbook_, cell));
    // An empty text adds nothing, so it never spills or hides grid lines.
    if (t.text.isEmpty())
        return;
    const wb::Alignment& a = look.alignment;
    t.font = look.font;
    t.box = box;
    // shown starts as the box without its right and bottom grid lines; spill may widen it.
    t.shown = box.adjusted(0, 0, -1, -1);
    t.horizontal = resolved(a.horizontal, cell);
    t.vertical = a.vertical;
    // The indent applies only to left or right text, and is set before CenterContinuous becomes
    // Center.
    if (t.horizontal == H::Left || t.horizontal == H::Right)
        t.indent = look_.indentPixels(a.indent);
    if (t.horizontal == H::CenterContinuous)
        t.horizontal = H::Center;
    // Justified and distributed alignments wrap even when wrap is off.
    const bool wraps = a.wrap || t.horizontal == H::Justify || t.horizontal == H::Distributed ||
                       t.vertical == V::Justify || t.vertical == V::Distributed;
    // Rotation 255 stacks the letters. Values 1..90 turn counterclockwise, and 91..180 turn
    // clockwise by the value minus 90: for example, 135 gives -45. Other values above 180 fall
    // through to the wrapped and single-line cases.
    if (a.rotation == 255) {
        t.kind = Text::Kind::Stacked;
        t.text = stacked(oneLine(t.text));
    } else if (a.rotation != 0 && a.rotation <= 180) {
        t.kind = Text::Kind::Turned;
        t.rotation = a.rotation <= 90 ? a.rotation : 90 - a.rotation;
        t.text = oneLine(t.text);
        t.width = t.font->metrics.horizontalAdvance(t.text);
    } else if (wraps) {
        t.kind = Text::Kind::Wrapped;
        // Wrapped text that is justified, distributed or Fill is drawn left-aligned.
        if (t.horizontal == H::Justify || t.horizontal == H::Distributed || t.horizontal == H::Fill)
            t.horizontal = H::Left;
    } else {
        t.text = oneLine(t.text);
        t.width = t.font->metrics.horizontalAdvance(t.text);
        // inner leaves out the right grid line, and room also leaves out both paddings and the
        // indent. For example, a 64-pixel box with no indent gives inner 63 and room 59.
        const int inner = box.width() - 1;
        const int room = inner - 2 * kPadding - t.indent;
        if (t.horizontal == H::Fill) {
            // Repeated as often as it fits whole, and never beyond its cell.
            if (t.width > 0 && t.width < room) {
                // For example, a 10-pixel text with room 59 is repeated 5 times, making it 50
                // pixels wide. A text as wide as room or wider stays single.
                const int times = std::min(room / t.width, kMaxRepeats);
                t.text = t.text.repeated(times);
                t.width *= times;
            }
            t.horizontal = H::Left;
        }
        // Centred text ignores the indent; when it is wider than the box, its x falls left of the
        // box, and spill and clipping decide what shows.
        t.x = t.horizontal == H::Right    ? box.left() + inner - kPadding - t.indent - t.width
              : t.horizontal == H::Center ? box.left() + (inner - t.width) / 2
                                          : box.left() + kPadding + t.indent;
        // Only text wider than its room spills. Shrink to fit stops it, and so does the cell's own
        // Fill alignment, which is tested on a.horizontal because t.horizontal is Left by now.
        if (t.width > room && spills && !a.shrinkToFit && a.horizontal != H::Fill)
            spill(t, row, rowAt.index, cell.column());
    }
    texts_.push_back(std::move(t));
}

// Widens where a line shows over the empty cells beside it, as far as the text reaches, the next cell
// that is not empty or the painted area, and hides the grid lines it crosses.
void SheetPainter::spill(Text& t, const wb::Row* row, int rowIndex, int column) {
    const int first = t.x; // the text's first and last pixel
    const int last = t.x + t.width - 1;
    // Left and centred text spill to the right; right and centred text spill to the left.
    if (t.horizontal != H::Right) {
        int reach = t.box.right(); // the grid line right of the cells the text has taken
        // The loop takes the next column while the text still reaches the current edge, the edge
        // lies inside the area, and that cell is empty. For example, text ending at x = 200 in a
        // box whose line is at 163 takes columns until an edge past 200.
        for (int next = column + 1; last >= reach && reach < area_.right() &&
                                    next < geometry_.columnCount() && isEmptyAt(row, rowIndex, next);
             ++next) {
            hideGridBetween(t.box, rowIndex, next - 1, next, reach);
            reach = geometry_.columnPos(next) + geometry_.columnSize(next) - 1;
        }
        // shown ends a pixel before the grid line that stopped the spill, so that line stays
        // visible.
        t.shown.setRight(reach - 1);
    }
    if (t.horizontal != H::Left) {
        int edge = t.box.left() - 1; // the grid line left of the cells the text has taken
        for (int next = column - 1;
             first <= edge && edge > area_.left() && next >= 0 && isEmptyAt(row, rowIndex, next); --next) {
            hideGridBetween(t.box, rowIndex, next, next + 1, edge);
            edge = geometry_.columnPos(next) - 1;
        }
        // shown starts just after the left grid line that was reached.
        t.shown.setLeft(edge + 1);
    }
}

// Text spilling from one cell into the next hides the grid line between them, unless a fill did.
void SheetPainter::hideGridBetween(const QRect& box, int row, int left, int right, int gridX) {
    if (!colors_.showGrid)
        return;
    const wb::Row* data = sheet_.row(row);
    for (int column : {left, right}) {
        // A fill on either side already covers this line, and painting background over it would
        // cut a gap through the fill.
        if (lookAt(row, column, data ? data->cell(column) : nullptr).fill->filled)
            return;
    }
    // The strip stops a pixel above the box's bottom, keeping the row's own bottom grid line.
    fillInBands(*painter_, area_, QRect(gridX, box.top(), 1, box.height() - 1), colors_.background);
}

void SheetPainter::drawText(const Text& t) {
    QPainter& painter = *painter_;
    const FontLook& font = *t.font;
    // A text wholly outside the area is skipped.
    const QRect shown = t.shown & area_;
    if (shown.isEmpty())
        return;
    // Font and pen are set only when the font changes from the last text drawn.
    if (&font != fontSet_) {
        painter.setFont(font.font);
        painter.setPen(font.color);
        fontSet_ = &font;
    }
    const QFontMetrics& m = font.metrics;
    // inner is the box less the padding on the left and right, a pixel at the top, and two pixels
    // at the bottom, one of them the grid line; the right side also loses the grid line.
    const QRect inner = t.box.adjusted(kPadding, 1, -1 - kPadding, -2);
    switch (t.kind) {
    case Text::Kind::Line: {
        const int top = t.box.top();
        const int height = t.box.height() - 1;
        const int lineHeight = m.ascent() + m.descent();
        // Top puts the ascent a pixel below the box's top, and Bottom keeps the descent a pixel
        // above the grid line. Anything else is centred: for example, height 19 and a 15-pixel
        // line put the line's top 2 pixels down.
        const int baseline = t.vertical == V::Top      ? top + 1 + m.ascent()
                             : t.vertical == V::Bottom ? top + height - 1 - m.descent()
                                                       : top + (height - lineHeight) / 2 + m.ascent();
        const QRect drawn(t.x, baseline - m.ascent(), t.width, lineHeight);
        const QPoint at(t.x, baseline);
        // The clip is narrowed only when the line leaves shown, which spares most cells a clip
        // change.
        if (shown.contains(drawn)) {
            painter.drawText(at, t.text);
        } else {
            painter.setClipRect(shown);
            painter.drawText(at, t.text);
            painter.setClipRect(area_);
        }
        break;
    }
    case Text::Kind::Wrapped:
    case Text::Kind::Stacked: {
        // Stacked letters are always centred and never wrap.
        QTextOption option(qtAlignment(t.kind == Text::Kind::Stacked ? H::Center : t.horizontal, t.vertical));
        option.setWrapMode(t.kind == Text::Kind::Stacked ? QTextOption::NoWrap
                                                         : QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QRect within = t.kind == Text::Kind::Stacked ? inner
                             : t.horizontal == H::Right    ? inner.adjusted(0, 0, -t.indent, 0)
                                                           : inner.adjusted(t.indent, 0, 0, 0);
        // Wrapped and stacked text is clipped to shown, which spill never widens for them.
        painter.setClipRect(shown);
        painter.drawText(QRectF(within), t.text, option);
        painter.setClipRect(area_);
        break;
    }
    case Text::Kind::Turned: {
        // The turned line's bounding box is placed in the cell by its alignment; the line turns about
        // the box's centre.
        const double turn = t.rotation * std::numbers::pi / 180;
        const double w = t.width, h = m.ascent() + m.descent();
        const double boxWidth = std::abs(w * std::cos(turn)) + std::abs(h * std::sin(turn));
        const double boxHeight = std::abs(w * std::sin(turn)) + std::abs(h * std::cos(turn));
        // The box's centre is placed by the alignment; centred text uses the middle of inner plus
        // half a pixel.
        const double cx = t.horizontal == H::Right    ? inner.right() + 1 - boxWidth / 2
                          : t.horizontal == H::Center ? inner.center().x() + 0.5
                                                      : inner.left() + boxWidth / 2;
        const double cy = t.vertical == V::Top      ? inner.top() + boxHeight / 2
                          : t.vertical == V::Bottom ? inner.bottom() + 1 - boxHeight / 2
                                                    : inner.center().y() + 0.5;
        // save and restore undo the clip, translation and rotation together.
        painter.save();
        painter.setClipRect(shown);
        painter.translate(cx, cy);
        painter.rotate(-t.rotation);
        // The line is drawn centred on the origin, with its baseline an ascent below its top.
        painter.drawText(QPointF(-w / 2, -h / 2 + m.ascent()), t.text);
        painter.restore();
        break;
    }
    }
}

void SheetPainter::drawBorders() {
    // Edges inside one merged range are not drawn.
    const auto sameMerge = [](const Slot& a, const Slot& b) { return a.merge >= 0 && a.merge == b.merge; };
    const auto filled = [](const Slot& a, const Slot& b) {
        return (a.look && a.look->fill->filled) || (b.look && b.look->fill->filled);
    };
    // A slot off the sheet has no look and gives no edge.
    static const EdgeLook none;
    const auto side = [](const Slot& s, EdgeLook BorderLook::*which) -> const EdgeLook& {
        return s.look ? s.look->border->*which : none;
    };
    // The edge right of each cell and below each cell, with the cells beyond the shown ones.
    for (std::size_t r = 1; r + 1 < rows_.size(); ++r) {
        const Section& row = rows_[r];
        // Vertical edges start at the neighbour column, so the left edge of the first shown column
        // also takes the right border of the cell beyond it.
        for (std::size_t c = 0; c + 1 < columns_.size(); ++c) {
            const Slot& a = slot(r, c);
            const Slot& b = slot(r, c + 1);
            if (sameMerge(a, b))
                continue;
            // Each grid line shows the heavier of the left cell's right edge and the right cell's
            // left edge.
            const EdgeLook& edge = heavier(side(a, &BorderLook::right), side(b, &BorderLook::left));
            // The edge runs from the grid line above the row down to the row's own bottom line.
            if (edge.isSet())
                drawEdge(Qt::Vertical, columns_[c].pos + columns_[c].size - 1, row.pos - 1,
                         row.pos + row.size - 1, edge, filled(a, b));
        }
    }
    // Horizontal edges likewise start at the neighbour row above the view.
    for (std::size_t r = 0; r + 1 < rows_.size(); ++r) {
        for (std::size_t c = 1; c + 1 < columns_.size(); ++c) {
            const Slot& a = slot(r, c);
            const Slot& b = slot(r + 1, c);
            if (sameMerge(a, b))
                continue;
            const EdgeLook& edge = heavier(side(a, &BorderLook::bottom), side(b, &BorderLook::top));
            const Section& column = columns_[c];
            if (edge.isSet())
                drawEdge(Qt::Horizontal, rows_[r].pos + rows_[r].size - 1, column.pos - 1,
                         column.pos + column.size - 1, edge, filled(a, b));
        }
    }
    // Merged slots are skipped; each range draws its diagonals once across its whole rect.
    for (std::size_t r = 1; r + 1 < rows_.size(); ++r) {
        for (std::size_t c = 1; c + 1 < columns_.size(); ++c) {
            const Slot& s = slot(r, c);
            if (s.merge < 0 && (s.look->border->diagonalUp || s.look->border->diagonalDown))
                drawDiagonals(QRect(columns_[c].pos, rows_[r].pos, columns_[c].size, rows_[r].size),
                              *s.look->border);
        }
    }
    for (const Merge& m : merges_)
        drawDiagonals(m.rect, *m.look->border);
}

// A border line on the grid line at `at` (a column of pixels for a vertical edge, a row for a
// horizontal one), from `from` to `to` along it.
void SheetPainter::drawEdge(Qt::Orientation along, int at, int from, int to, const EdgeLook& edge,
                            bool filled) {
    const LineForm& form = lineForm(edge.style);
    // Lines wider than a pixel reach over the corners, so that edges meet.
    from -= form.width / 2;
    // For example, a Thick line, 3 pixels wide, reaches one pixel past each end.
    to += form.width / 2;
    const auto strip = [&](int offset, int a, int b) {
        return along == Qt::Vertical ? QRect(at + offset, a, 1, b - a + 1)
                                     : QRect(a, at + offset, b - a + 1, 1);
    };
    std::vector<int> offsets;
    // A double line is two strips one pixel either side of the grid line. The grid line itself is
    // cleared to the background when the grid shows and no fill covers it.
    if (form.isDouble) {
        offsets = {-1, 1};
        if (!filled && colors_.showGrid)
            fillInBands(*painter_, area_, strip(0, from, to), colors_.background);
    } else {
        // The strips are centred on the grid line, and an even width puts its extra pixel right of
        // or below it: width 2 gives offsets 0 and 1.
        for (int i = 0; i < form.width; ++i)
            offsets.push_back(i - (form.width - 1) / 2);
    }
    for (int offset : offsets) {
        if (form.dashes.empty()) {
            fillInBands(*painter_, area_, strip(offset, from, to), edge.color);
            continue;
        }
        bool on = true;
        // Dash lengths cycle through the form's list, alternately drawn and skipped, and the last
        // dash is cut at `to`. For example, Dashed {3, 1} from 0 to 8 draws 0-2, 4-6 and 8.
        for (int pos = from, i = 0; pos <= to;
             pos += form.dashes[i], i = (i + 1) % int(form.dashes.size()), on = !on) {
            if (on)
                fillInBands(*painter_, area_, strip(offset, pos, std::min(to, pos + form.dashes[i] - 1)),
                            edge.color);
        }
    }
}

void SheetPainter::drawDiagonals(const QRect& box, const BorderLook& border) {
    // Nothing is drawn unless the diagonal has a style and at least one direction.
    if (!border.diagonal.isSet() || !(border.diagonalUp || border.diagonalDown))
        return;
    const LineForm& form = lineForm(border.diagonal.style);
    // A double diagonal is drawn as one line a pixel wide. Any dashed form becomes Qt's dash line
    // when wider than a pixel and its dot line otherwise.
    QPen pen(border.diagonal.color, form.isDouble ? 1 : form.width);
    if (!form.dashes.empty())
        pen.setStyle(form.width > 1 ? Qt::DashLine : Qt::DotLine);
    painter_->setPen(pen);
    // The pen no longer holds a font's colour, so the next text must set its own.
    fontSet_ = nullptr;
    const QRectF r = QRectF(box).adjusted(0, 0, -1, -1);
    if (border.diagonalDown)
        drawLineInBands(*painter_, QLineF(r.topLeft(), r.bottomRight()));
    if (border.diagonalUp)
        drawLineInBands(*painter_, QLineF(r.bottomLeft(), r.topRight()));
}

} // namespace sabrel::app
