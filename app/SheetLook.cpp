#include "app/SheetLook.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace sabrel::app {
namespace wb = workbook;
namespace {

// The largest font size and row height spreadsheet programs take, in points; the widest column, in
// characters. Files may say anything.
constexpr double kMaxPoints = 409;
constexpr double kMaxCharacters = 255;

Qt::BrushStyle brushStyle(wb::FillPattern pattern) {
    using P = wb::FillPattern;
    switch (pattern) {
    case P::DarkGray:
        return Qt::Dense3Pattern; // 75 %: Qt's nearest is 63 %
    case P::MediumGray:
        return Qt::Dense4Pattern;
    case P::LightGray:
        return Qt::Dense5Pattern;
    case P::Gray125:
        return Qt::Dense6Pattern;
    case P::Gray0625:
        return Qt::Dense7Pattern;
    case P::DarkHorizontal:
    case P::LightHorizontal:
        return Qt::HorPattern;
    case P::DarkVertical:
    case P::LightVertical:
        return Qt::VerPattern;
    case P::DarkDown:
    case P::LightDown:
        return Qt::FDiagPattern;
    case P::DarkUp:
    case P::LightUp:
        return Qt::BDiagPattern;
    case P::DarkGrid:
    case P::LightGrid:
        return Qt::CrossPattern;
    case P::DarkTrellis:
    case P::LightTrellis:
        return Qt::DiagCrossPattern;
    case P::None:
    case P::Solid:
        break;
    }
    return Qt::NoBrush;
}

} // namespace

SheetLook::SheetLook(const QPaintDevice& device) : device_(device) {}

SheetLook::~SheetLook() = default;

void SheetLook::setWorkbook(const wb::Workbook* workbook, const QStringList& fallback) {
    workbook_ = workbook;
    fallback_ = fallback;
    fonts_.clear();
    fills_.clear();
    borders_.clear();
    cells_.clear();
}

QColor SheetLook::color(const wb::Color& color, wb::Argb automatic) const {
    return QColor::fromRgb(workbook_ ? workbook_->styles().resolveColor(color, automatic) : automatic);
}

// Each table grows as ids beyond it are asked for: the style table may gain entries after a load.
template <typename T>
static std::unique_ptr<T>& slot(std::vector<std::unique_ptr<T>>& table, std::size_t id) {
    if (id >= table.size())
        table.resize(id + 1);
    return table[id];
}

const SheetLook::Font& SheetLook::font(wb::FontId id) {
    std::unique_ptr<Font>& made = slot(fonts_, id);
    if (made)
        return *made;
    const wb::StyleTable* styles = workbook_ ? &workbook_->styles() : nullptr;
    const wb::Font given = styles && id < styles->fontCount() ? styles->font(id) : wb::Font{};
    const wb::Font base = styles ? styles->defaultFont() : wb::Font{};

    QFont font;
    // A font that is not installed gives way to the next family: the window's, which have Thai letters.
    QStringList families{given.name.isEmpty() ? base.name : given.name};
    families += fallback_;
    font.setFamilies(families);
    double points = given.size > 0 ? given.size : base.size;
    if (!(points > 0))
        points = 11;
    font.setPointSizeF(std::clamp(points, 1.0, kMaxPoints));
    font.setBold(given.bold);
    font.setItalic(given.italic);
    font.setStrikeOut(given.strike);
    font.setUnderline(given.underline != wb::Underline::None);

    made = std::make_unique<Font>(Font{{font, QFontMetrics(font, &device_), color(given.color, 0xFF000000)}});
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        made->digitWidth = std::max(made->digitWidth, made->metrics.horizontalAdvance(QChar(digit)));
    return *made;
}

const FillLook& SheetLook::fill(wb::FillId id) {
    std::unique_ptr<FillLook>& made = slot(fills_, id);
    if (made)
        return *made;
    made = std::make_unique<FillLook>();
    if (!workbook_ || id >= workbook_->styles().fillCount())
        return *made;
    const wb::Fill& given = workbook_->styles().fill(id);
    if (given.pattern == wb::FillPattern::None)
        return *made;
    made->filled = true;
    // An automatic pattern colour is the window text colour, an automatic background the window's.
    if (given.pattern == wb::FillPattern::Solid) {
        made->background = color(given.foreground, 0xFF000000);
    } else {
        made->background = color(given.background, 0xFFFFFFFF);
        made->pattern = QBrush(color(given.foreground, 0xFF000000), brushStyle(given.pattern));
    }
    return *made;
}

const BorderLook& SheetLook::border(wb::BorderId id) {
    std::unique_ptr<BorderLook>& made = slot(borders_, id);
    if (made)
        return *made;
    made = std::make_unique<BorderLook>();
    if (!workbook_ || id >= workbook_->styles().borderCount())
        return *made;
    const wb::Border& given = workbook_->styles().border(id);
    const auto edge = [this](const wb::BorderLine& line) {
        return EdgeLook{line.style,
                        line.style == wb::BorderStyle::None ? QColor() : color(line.color, 0xFF000000)};
    };
    *made = BorderLook{edge(given.left),     edge(given.right), edge(given.top),   edge(given.bottom),
                       edge(given.diagonal), given.diagonalUp,  given.diagonalDown};
    return *made;
}

const CellLook& SheetLook::cell(wb::StyleId id) {
    std::unique_ptr<CellLook>& made = slot(cells_, id);
    if (made)
        return *made;
    const wb::CellStyle style = workbook_ ? workbook_->style(id) : wb::CellStyle{};
    made = std::make_unique<CellLook>(
        CellLook{&font(style.font), &fill(style.fill), &border(style.border), style.alignment});
    return *made;
}

int SheetLook::digitWidth() {
    return font(0).digitWidth;
}

int SheetLook::columnPixels(double characters) {
    if (!(characters > 0))
        return 0;
    const double mdw = digitWidth();
    const double width = std::min(characters, kMaxCharacters);
    return int(std::trunc(((256 * width + std::trunc(128 / mdw)) / 256) * mdw));
}

int SheetLook::rowPixels(double points) const {
    if (!(points > 0))
        return 0;
    return int(std::lround(std::min(points, kMaxPoints) * device_.logicalDpiY() / 72.0));
}

int SheetLook::defaultColumnPixels(const wb::SheetDefaults& defaults) {
    if (defaults.columnWidth)
        return columnPixels(*defaults.columnWidth);
    // Characters of the base width, two pixels of margin on each side and the grid line, rounded up to
    // a multiple of 8 pixels as spreadsheet programs lay a default column out.
    const int base = std::clamp(defaults.baseColumnWidth, 0, int(kMaxCharacters));
    const int pixels = base * digitWidth() + 5;
    return (pixels + 7) / 8 * 8;
}

int SheetLook::defaultRowPixels(const wb::SheetDefaults& defaults) {
    if (defaults.rowHeight)
        return rowPixels(*defaults.rowHeight);
    // A line of the default font and a pixel above and below it.
    return defaultFont().metrics.height() + 2;
}

int SheetLook::indentPixels(int levels) {
    return levels * 3 * defaultFont().metrics.horizontalAdvance(QChar(u' '));
}

} // namespace sabrel::app
