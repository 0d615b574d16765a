/*
 * Cuts rectangle fills and lines into pieces at most kBandRows pixels tall or long, each handed to
 * the painter as its own call, so no single fill covers many scan lines.
 */
#include "app/PaintBands.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sabrel::app {

void fillInBands(QPainter& painter, const QRect& within, const QRect& rect, const QBrush& brush) {
    const QRect area = rect & within;
    // The rectangle is cut to `within` first; an empty intersection has bottom above top and gives
    // no band. For example, 70 rows give bands of 32, 32 and 6.
    for (int y = area.top(); y <= area.bottom(); y += kBandRows)
        painter.fillRect(QRect(area.left(), y, area.width(), std::min(kBandRows, area.bottom() + 1 - y)),
                         brush);
}

void fillInBands(QPainter& painter, const QRect& within, const QRect& rect, const QColor& color) {
    const QRect area = rect & within;
    for (int y = area.top(); y <= area.bottom(); y += kBandRows)
        painter.fillRect(QRect(area.left(), y, area.width(), std::min(kBandRows, area.bottom() + 1 - y)),
                         color);
}

void drawLineInBands(QPainter& painter, const QLineF& line) {
    // A line may make a span per pixel: its pieces are short both ways.
    const double length = std::max(std::abs(line.dx()), std::abs(line.dy()));
    const int pieces = std::max(1, int(std::ceil(length / kBandRows)));
    for (int i = 0; i < pieces; ++i)
        painter.drawLine(QLineF(line.pointAt(double(i) / pieces), line.pointAt(double(i + 1) / pieces)));
}

} // namespace sabrel::app
