#pragma once
// Paints the cells of a sheet as a spreadsheet program shows them: grid lines under fills and borders,
// each cell's fill, its text in its font and colour and by its alignment, borders with a shared edge drawn
// once (the heavier line of the two cells), merged ranges as one cell. A text that is too wide and not
// wrapped spills over the empty cells beside it (right when left-aligned, left when right-aligned, both
// ways when centred), hiding the grid lines it crosses; where a cell that is not empty stops it, it is cut
// at the edge.
//
// Everything is drawn through PaintBands.h: painting never waits on other threads.

#include "app/MergeIndex.h"
#include "app/SheetLook.h"
#include "platform/workbook/Workbook.h"

#include <QColor>
#include <QRect>

#include <vector>

class QPainter;

namespace sabrel::app {

// A row or column in view: its index and where it lies along its axis, in viewport pixels.
struct Section {
    int index = -1; // -1: none (before the first or after the last)
    int pos = 0;
    int size = 0; // 0: hidden
};

// Where any row or column lies in the viewport; hidden ones have size 0.
class SheetGeometry {
public:
    virtual ~SheetGeometry() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual int rowPos(int row) const = 0;
    virtual int rowSize(int row) const = 0;
    virtual int columnPos(int column) const = 0;
    virtual int columnSize(int column) const = 0;
};

struct SheetColors {
    QColor background;
    QColor grid;
    bool showGrid = true;
};

class SheetPainter {
public:
    SheetPainter(const workbook::Workbook& workbook, const workbook::Sheet& sheet, SheetLook& look,
                 const MergeIndex& merges, const SheetGeometry& geometry, const SheetColors& colors);
    ~SheetPainter();

    // Paints `area` (the painter is clipped to it, and is again afterwards); `rows` and `columns` are the
    // shown ones that meet it, in order.
    void paint(QPainter& painter, const QRect& area, const std::vector<Section>& rows,
               const std::vector<Section>& columns);

private:
    struct Slot {
        const workbook::Cell* cell = nullptr;
        const CellLook* look = nullptr; // nullptr: outside the sheet
        int merge = -1;                 // index into merges_
    };
    struct Merge {
        workbook::CellRange range;
        QRect rect;
        const workbook::Cell* cell = nullptr; // the first cell, which the range shows
        const CellLook* look = nullptr;
    };
    struct Text;

    Section rowSection(int row) const;
    Section columnSection(int column) const;
    Slot& slot(std::size_t r, std::size_t c) { return slots_[r * columns_.size() + c]; }
    const CellLook& lookAt(int row, int column, const workbook::Cell* cell);
    bool isEmptyAt(const workbook::Row* row, int rowIndex, int column) const;

    void placeCells(const std::vector<Section>& rows, const std::vector<Section>& columns);
    void placeMerges();
    void drawGrid();
    void drawFills();
    void fillCell(const QRect& rect, const FillLook& fill);
    void collectTexts(std::size_t r);
    void addText(const workbook::Row* row, const Section& rowAt, const workbook::Cell& cell, const QRect& box,
                 const CellLook& look, bool spills);
    void spill(Text& text, const workbook::Row* row, int rowIndex, int column);
    void hideGridBetween(const QRect& box, int row, int left, int right, int gridX);
    void drawText(const Text& text);
    void drawBorders();
    void drawEdge(Qt::Orientation along, int at, int from, int to, const EdgeLook& edge, bool filled);
    void drawDiagonals(const QRect& box, const BorderLook& border);

    const workbook::Workbook& workbook_;
    const workbook::Sheet& sheet_;
    SheetLook& look_;
    const MergeIndex& mergeIndex_;
    const SheetGeometry& geometry_;
    SheetColors colors_;

    QPainter* painter_ = nullptr;       // while painting
    const FontLook* fontSet_ = nullptr; // the font and pen the painter has
    QRect area_;
    // The shown rows and columns with one more on each side, for the borders they share with them.
    std::vector<Section> rows_, columns_;
    std::vector<const workbook::Row*> rowData_;
    std::vector<Slot> slots_;
    std::vector<Merge> merges_;
    std::vector<workbook::CellRange> found_;
    std::vector<Text> texts_;
};

} // namespace sabrel::app
