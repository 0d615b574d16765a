#pragma once
// The scroll bars of the sheet, flat: a groove, a handle and two arrow buttons in opaque colours.
//
// They are painted in every scroll frame, and the style's own scroll bars (Fusion's gradients and
// translucent lines, the length of the bar) are fills that Qt hands to its thread pool and waits for
// (see PaintBands.h): on a busy machine a frame waited as long as the pool's threads waited for a
// processor. Opaque rectangles are filled on the painting thread. Where the parts lie, and what a click
// does, is still the style's.

#include <QScrollBar>

namespace sabrel::app {

class SheetScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit SheetScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sabrel::app
