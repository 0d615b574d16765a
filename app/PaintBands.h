#pragma once
// Painting that never waits on other threads.
//
// Qt's raster engine (6.4) cuts a fill of more than 96 spans into pieces for its global thread pool and
// waits until every piece is done; a span is a run of pixels on one scan line. A tall rectangle in a
// pattern or a translucent colour, a long line in a translucent or wide pen (a span per pixel): each is
// such a fill.
// On a busy machine the pool's threads wait for a processor, and the frame waits with them (scroll frames
// of 6 ms took up to 170 ms). Fills and lines cut into bands of at most kBandRows scan lines are done on
// the painting thread. An opaque colour in a rectangular clip is filled as a plain rectangle by Qt, but a
// clip of several rectangles makes spans of it too: painters here clip to one rectangle at a time.

#include <QBrush>
#include <QColor>
#include <QLineF>
#include <QRect>

class QPainter;

namespace sabrel::app {

inline constexpr int kBandRows = 32;

// Fills the part of `rect` inside `within` (the painter's clip rectangle), band by band.
void fillInBands(QPainter& painter, const QRect& within, const QRect& rect, const QBrush& brush);
void fillInBands(QPainter& painter, const QRect& within, const QRect& rect, const QColor& color);
// Draws a line with the painter's pen in pieces of at most kBandRows pixels each way.
void drawLineInBands(QPainter& painter, const QLineF& line);

} // namespace sabrel::app
