/*
 * Paints the scroll bar flat, in opaque rectangles only: a groove in a slightly darkened button
 * colour, a one-pixel outline on the edge towards the sheet, a handle with a one-pixel outline
 * ring, and two arrow buttons whose faces darken while pressed or hovered. The style still decides
 * where each part lies and draws the arrow glyphs, and only the area the paint event asks for is
 * filled. The event override keeps the bar marked opaque after the style has polished it.
 */
#include "app/SheetScrollBar.h"

#include "app/PaintBands.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace sabrel::app {

SheetScrollBar::SheetScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

bool SheetScrollBar::event(QEvent* event) {
    // The base class handles the event first, so a Polish that lets the style clear the opaque
    // attribute has already run when it is set again below.
    const bool handled = QScrollBar::event(event);
    // Every pixel is painted here: what lies under the bar is not painted again with it. (Styles clear
    // this when they polish a scroll bar.)
    if (event->type() == QEvent::Polish)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void SheetScrollBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect within = event->rect();
    const QColor button = palette().color(QPalette::Button);
    const QColor groove = button.darker(106);
    const QColor outline = button.darker(140);
    const bool horizontal = orientation() == Qt::Horizontal;
    const auto part = [&](QStyle::SubControl sub) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, sub, this);
    };
    // A part is shown active only if it is the one the style marks under the mouse or pressed, and
    // the bar is sunken or hovered.
    const auto active = [&](QStyle::SubControl sub) {
        return (option.activeSubControls & sub) &&
               (option.state & (QStyle::State_Sunken | QStyle::State_MouseOver));
    };

    // The groove covers the whole bar first; the outline line and the handle are filled over it
    // afterwards.
    fillInBands(painter, within, rect(), groove);
    // The edge towards the sheet.
    fillInBands(painter, within, horizontal ? QRect(0, 0, width(), 1) : QRect(0, 0, 1, height()), outline);

    // With nothing to scroll (maximum equal to minimum) or a disabled bar, only the groove and
    // arrows are painted.
    if (option.maximum > option.minimum && isEnabled()) {
        // Two insets of one pixel leave an outline ring: a slider part 16 pixels tall gives a
        // 14-pixel outline fill and a 12-pixel face.
        const QRect handle = part(QStyle::SC_ScrollBarSlider).adjusted(1, 1, -1, -1);
        const QColor face = active(QStyle::SC_ScrollBarSlider) ? button.darker(112) : button.lighter(104);
        fillInBands(painter, within, handle, outline);
        fillInBands(painter, within, handle.adjusted(1, 1, -1, -1), face);
    }

    struct Arrow {
        QStyle::SubControl sub;
        QStyle::PrimitiveElement element;
    };
    const Arrow arrows[] = {
        {QStyle::SC_ScrollBarSubLine,
         horizontal ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowUp},
        {QStyle::SC_ScrollBarAddLine,
         horizontal ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowDown},
    };
    for (const Arrow& arrow : arrows) {
        const QRect box = part(arrow.sub);
        // Skipped where the style gives no arrow button or the button lies outside the area being
        // painted.
        if (!box.isValid() || !box.intersects(within))
            continue;
        fillInBands(painter, within, box.adjusted(1, 1, -1, -1),
                    active(arrow.sub) ? button.darker(112) : button);
        QStyleOption indicator;
        indicator.initFrom(this);
        // The glyph is placed in the whole button box, over the face just filled.
        indicator.rect = box;
        // Small: the style's arrow is one small pixmap.
        style()->drawPrimitive(arrow.element, &indicator, &painter, this);
    }
}

} // namespace sabrel::app
