#pragma once
// What painting a workbook's cells needs, resolved once per style and kept: fonts with their metrics,
// colours, brushes, border lines, and the sizes that turn the workbook's units into pixels. Painting looks a
// style up by its id; nothing is resolved per cell per frame.

#include "platform/workbook/SheetLayout.h"
#include "platform/workbook/Workbook.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QStringList>

#include <memory>
#include <vector>

class QPaintDevice;

namespace sabrel::app {

struct FontLook {
    QFont font;
    QFontMetrics metrics;
    QColor color;
};

struct FillLook {
    bool filled = false;
    QColor background; // the whole cell's colour (a solid fill's colour)
    QBrush pattern;    // drawn over the background; Qt::NoBrush for a solid fill
};

struct EdgeLook {
    workbook::BorderStyle style = workbook::BorderStyle::None;
    QColor color;

    bool isSet() const { return style != workbook::BorderStyle::None; }
};

struct BorderLook {
    EdgeLook left, right, top, bottom, diagonal;
    bool diagonalUp = false;
    bool diagonalDown = false;
};

struct CellLook {
    const FontLook* font = nullptr;
    const FillLook* fill = nullptr;
    const BorderLook* border = nullptr;
    workbook::Alignment alignment;
};

class SheetLook {
public:
    // `device` gives the resolution that fonts and heights are measured at.
    explicit SheetLook(const QPaintDevice& device);
    ~SheetLook();

    // Forgets every look; those of `workbook` (which outlives its use here) are made as painting asks.
    // `fallback` are the families that stand in for a font that is not installed.
    void setWorkbook(const workbook::Workbook* workbook, const QStringList& fallback);

    const CellLook& cell(workbook::StyleId id);
    const FontLook& defaultFont() { return font(0); }

    // The maximum digit width of the default font, in pixels: the unit of column widths.
    int digitWidth();
    // A column width in characters, in pixels, as spreadsheet programs convert it.
    int columnPixels(double characters);
    // A height in points, in pixels at the device's resolution.
    int rowPixels(double points) const;
    // The sheet's default column width and row height in pixels.
    int defaultColumnPixels(const workbook::SheetDefaults& defaults);
    int defaultRowPixels(const workbook::SheetDefaults& defaults);
    // An indent of `levels`, in pixels: three blanks of the default font a level.
    int indentPixels(int levels);

private:
    struct Font : FontLook {
        int digitWidth = 1;
    };
    const Font& font(workbook::FontId id);
    const FillLook& fill(workbook::FillId id);
    const BorderLook& border(workbook::BorderId id);
    QColor color(const workbook::Color& color, workbook::Argb automatic) const;

    const QPaintDevice& device_;
    QStringList fallback_;
    const workbook::Workbook* workbook_ = nullptr;
    std::vector<std::unique_ptr<Font>> fonts_;
    std::vector<std::unique_ptr<FillLook>> fills_;
    std::vector<std::unique_ptr<BorderLook>> borders_;
    std::vector<std::unique_ptr<CellLook>> cells_;
};

} // namespace sabrel::app
