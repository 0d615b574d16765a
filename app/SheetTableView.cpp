/*
 * Shows one sheet of a workbook in a table view whose cells, selection and current-cell frame are
 * all painted here, the cells through SheetPainter. showSheet records the sheet, builds the merge
 * index and sizes the header sections from the layout while QuietHeader keeps the headers silent;
 * the view is then laid out once. The view is the SheetGeometry the painter reads, so cell
 * positions come from the headers and follow scrolling. visualRect, indexAt and edit send any cell
 * of a merged range to its first cell.
 */
#include "app/SheetTableView.h"

#include "app/PaintBands.h"
#include "app/SheetScrollBar.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

namespace sabrel::app {
namespace wb = workbook;
namespace {

// The sections of `header` shown between viewport positions `from` and `to`, in order. Hidden ones, and
// those of no height, are never found by position.
std::vector<Section> shownSections(const QHeaderView& header, int from, int to) {
    // Walks from `from` section by section, jumping to the end of each one found. Example:
    // sections of 22 pixels, from 10 to 30: position 10 gives section 0 at (0, 22), then 22 gives
    // section 1 at (22, 22), then 44 lies past `to` and the walk ends.
    std::vector<Section> out;
    for (int at = from; at <= to;) {
        const int logical = header.logicalIndexAt(at);
        if (logical < 0)
            break;
        const int pos = header.sectionViewportPosition(logical);
        const int size = header.sectionSize(logical);
        // Each step must move `at` forward, or the loop would repeat forever.
        if (size <= 0 || pos + size <= at)
            break; // not expected: positions found lie inside their section
        out.push_back({logical, pos, size});
        at = pos + size;
    }
    return out;
}

// Sizes of many sections are set at once without the view hearing of each: it lays itself out once after.
class QuietHeader {
public:
    // While one lives its header emits no signals and does not repaint, so its user must lay out
    // and update the view afterwards, as showSheet and the insertion handlers do.
    explicit QuietHeader(QHeaderView& header) : header_(header), blocker_(&header) {
        header_.setUpdatesEnabled(false);
    }
    ~QuietHeader() { header_.setUpdatesEnabled(true); }

private:
    QHeaderView& header_;
    QSignalBlocker blocker_;
};

} // namespace

SheetTableView::SheetTableView(QWidget* parent) : QTableView(parent), look_(*viewport()) {
    setVerticalScrollBar(new SheetScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new SheetScrollBar(Qt::Horizontal, this));
    // Everything is painted here, the background included; scrolling may move what was painted.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // A file may make a row or column as thin as it likes.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(kPlainColumnWidth);
    verticalHeader()->setDefaultSectionSize(kPlainRowHeight);
}

SheetTableView::~SheetTableView() = default;

void SheetTableView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    // Rows and columns the model gains later take the sizes the layout gives them.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        applyRows(first, last);
        updateGeometries();
    });
    connect(model, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                applyColumns(first, last);
                updateGeometries();
            });
}

void SheetTableView::showSheet(const wb::Workbook* workbook, const wb::Sheet* sheet) {
    workbook_ = workbook;
    // A sheet is only kept together with its workbook.
    sheet_ = workbook ? sheet : nullptr;
    look_.setWorkbook(workbook_, font().families());
    merges_.build(sheet_ ? sheet_->layout().merges : std::vector<wb::CellRange>{});
    // A layout equal to a default-constructed one counts as none: applyRows and applyColumns then
    // do nothing.
    plain_ = !sheet_ || sheet_->layout() == wb::SheetLayout{};
    {
        QuietHeader columns(*horizontalHeader());
        QuietHeader rows(*verticalHeader());
        const wb::SheetDefaults defaults = sheet_ ? sheet_->layout().defaults : wb::SheetDefaults{};
        // Defaults come first; applyColumns and applyRows then only touch sections with a format
        // of their own.
        horizontalHeader()->setDefaultSectionSize(plain_ ? kPlainColumnWidth
                                                         : look_.defaultColumnPixels(defaults));
        // Rows hidden by default have no height unless they have a layout of their own.
        verticalHeader()->setDefaultSectionSize(plain_                ? kPlainRowHeight
                                                : defaults.rowsHidden ? 0
                                                                      : look_.defaultRowPixels(defaults));
        // With no model the last index is -1, so nothing is visited.
        applyColumns(0, model() ? model()->columnCount() - 1 : -1);
        applyRows(0, model() ? model()->rowCount() - 1 : -1);
    }
    updateGeometries();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
    viewport()->update();
}

void SheetTableView::applyColumns(int first, int last) {
    if (!sheet_ || plain_)
        return;
    QuietHeader quiet(*horizontalHeader());
    const wb::SheetLayout& layout = sheet_->layout();
    for (const wb::ColumnFormat& f : layout.columns()) {
        // Each format's range is cut to first..last: a format for columns 3 to 10 with columns 8
        // to 20 inserted resizes columns 8, 9 and 10.
        for (int c = std::max(f.first, first); c <= std::min(f.last, last); ++c) {
            if (f.width)
                horizontalHeader()->resizeSection(c, look_.columnPixels(*f.width));
            if (f.hidden)
                horizontalHeader()->setSectionHidden(c, true);
        }
    }
}

void SheetTableView::applyRows(int first, int last) {
    if (!sheet_ || plain_)
        return;
    QuietHeader quiet(*verticalHeader());
    const wb::SheetLayout& layout = sheet_->layout();
    const int fallback = look_.defaultRowPixels(layout.defaults);
    // The binary search treats row formats as sorted by row; it finds the first at or after
    // `first`, and the loop stops past `last`.
    auto it = std::lower_bound(layout.rows().begin(), layout.rows().end(), first,
                               [](const wb::RowFormat& f, int row) { return f.row < row; });
    for (; it != layout.rows().end() && it->row <= last; ++it) {
        if (it->height)
            verticalHeader()->resizeSection(it->row, look_.rowPixels(*it->height));
        else if (layout.defaults.rowsHidden)
            verticalHeader()->resizeSection(it->row, fallback);
        if (it->hidden)
            verticalHeader()->setSectionHidden(it->row, true);
    }
}

int SheetTableView::rowCount() const {
    return verticalHeader()->count();
}

int SheetTableView::columnCount() const {
    return horizontalHeader()->count();
}

int SheetTableView::rowPos(int row) const {
    return verticalHeader()->sectionViewportPosition(row);
}

int SheetTableView::rowSize(int row) const {
    return verticalHeader()->sectionSize(row);
}

int SheetTableView::columnPos(int column) const {
    return horizontalHeader()->sectionViewportPosition(column);
}

int SheetTableView::columnSize(int column) const {
    return horizontalHeader()->sectionSize(column);
}

QModelIndex SheetTableView::shownIndex(const QModelIndex& index) const {
    if (!index.isValid())
        return index;
    if (const wb::CellRange* m = merges_.at(index.row(), index.column());
        m && (m->firstRow != index.row() || m->firstColumn != index.column()))
        return index.siblingAtRow(m->firstRow).siblingAtColumn(m->firstColumn);
    return index;
}

QRect SheetTableView::visualRect(const QModelIndex& index) const {
    const wb::CellRange* m = index.isValid() ? merges_.at(index.row(), index.column()) : nullptr;
    if (!m)
        return QTableView::visualRect(index);
    // A merge may reach past the sections the model has; its rectangle ends at the last existing
    // row and column.
    const int lastRow = std::min(m->lastRow, rowCount() - 1);
    // Example: one merged column at position 0, 80 pixels wide, ends at x 78, as QRect's right
    // edge is inclusive and pixel 79 is the grid line.
    const int lastColumn = std::min(m->lastColumn, columnCount() - 1);
    // Less the grid line at the right and the bottom, as for a single cell.
    return QRect(
        QPoint(columnPos(m->firstColumn), rowPos(m->firstRow)),
        QPoint(columnPos(lastColumn) + columnSize(lastColumn) - 2, rowPos(lastRow) + rowSize(lastRow) - 2));
}

QModelIndex SheetTableView::indexAt(const QPoint& point) const {
    return shownIndex(QTableView::indexAt(point));
}

bool SheetTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // What is typed into a merged range goes into the cell it shows.
    const QModelIndex shown = shownIndex(index);
    // The current cell moves only when an edit is really asked for.
    if (shown != index && trigger != NoEditTriggers)
        setCurrentIndex(shown);
    return QTableView::edit(shown, trigger, event);
}

void SheetTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    QTableView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // A changed text may spill over its neighbours, or stop spilling: its whole row is painted again.
    const int top = rowPos(topLeft.row());
    const int bottom = rowPos(bottomRight.row()) + rowSize(bottomRight.row());
    viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
    for (const QModelIndex& corner : {topLeft, bottomRight}) {
        // A merge may span rows outside the band, so its whole rectangle is repainted, one pixel
        // wider on each side for the grid lines.
        if (merges_.at(corner.row(), corner.column()))
            viewport()->update(visualRect(corner).adjusted(-1, -1, 1, 1));
    }
}

void SheetTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The frame of the current cell lies over the grid lines around it.
    for (const QModelIndex& index : {current, previous}) {
        // The frame paintSelection draws reaches one pixel outside visualRect; the margin covers
        // it for the new cell and clears it for the old one.
        if (index.isValid())
            viewport()->update(visualRect(shownIndex(index)).adjusted(-2, -2, 2, 2));
    }
}

void SheetTableView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // Pixel sizes come from SheetLook, given the font's families, so a font change measures the
    // sheet again.
    if (event->type() == QEvent::FontChange && workbook_)
        showSheet(workbook_, sheet_);
}

void SheetTableView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const SheetColors colors{palette().color(QPalette::Base),
                             [this] {
                                 QStyleOptionViewItem option;
                                 initViewItemOption(&option);
                                 return QColor::fromRgba(
                                     QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
                             }(),
                             showGrid()};
    // One rectangle of the region at a time: fills stay plain rectangles (see PaintBands.h).
    for (const QRect& area : event->region()) {
        painter.setClipRect(area);
        const std::vector<Section> rows = shownSections(*verticalHeader(), area.top(), area.bottom());
        const std::vector<Section> columns = shownSections(*horizontalHeader(), area.left(), area.right());
        // The opaque viewport is cleared by nothing else, so with no sheet the area is still
        // filled.
        if (workbook_ && sheet_) {
            SheetPainter(*workbook_, *sheet_, look_, merges_, *this, colors)
                .paint(painter, area, rows, columns);
        } else {
            fillInBands(painter, area, area, colors.background);
        }
        // Painted after the cells, so the tint lies over their contents.
        paintSelection(painter, area, rows, columns);
    }
}

void SheetTableView::paintSelection(QPainter& painter, const QRect& area, const std::vector<Section>& rows,
                                    const std::vector<Section>& columns) {
    if (!selectionModel() || rows.empty() || columns.empty())
        return;
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlpha(64);
    // Each range is cut to the sections in this area: rows 0 to 1000 selected over an area showing
    // rows 40 to 60 fill only rows 40 to 60.
    const int firstRow = rows.front().index, lastRow = rows.back().index;
    const int firstColumn = columns.front().index, lastColumn = columns.back().index;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        const int top = std::max(range.top(), firstRow), bottom = std::min(range.bottom(), lastRow);
        const int left = std::max(range.left(), firstColumn), right = std::min(range.right(), lastColumn);
        if (top > bottom || left > right)
            continue;
        const QRect rect(
            QPoint(columnPos(left), rowPos(top)),
            QPoint(columnPos(right) + columnSize(right) - 2, rowPos(bottom) + rowSize(bottom) - 2));
        fillInBands(painter, area, rect, tint);
    }
    const QModelIndex current = shownIndex(currentIndex());
    if (!current.isValid())
        return;
    // The current cell in a frame, as spreadsheets mark it.
    const QRect cell = visualRect(current).adjusted(-1, -1, 1, 1);
    const QColor frame = palette().color(QPalette::Highlight);
    fillInBands(painter, area, QRect(cell.left(), cell.top(), cell.width(), 2), frame);
    fillInBands(painter, area, QRect(cell.left(), cell.bottom() - 1, cell.width(), 2), frame);
    fillInBands(painter, area, QRect(cell.left(), cell.top(), 2, cell.height()), frame);
    fillInBands(painter, area, QRect(cell.right() - 1, cell.top(), 2, cell.height()), frame);
}

} // namespace sabrel::app
