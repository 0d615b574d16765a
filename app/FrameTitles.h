#pragma once
// Group box titles on the frame's top line, a few pixels in from its left, as the desktop that the window's
// layout was made for draws them.

class QGroupBox;

namespace sabrel::app {

// Draws `box` with the classic style, which puts the title on the frame (the box's children keep the
// application's style). A box whose style already does so is left as it is.
void putTitleOnFrame(QGroupBox& box);

} // namespace sabrel::app
