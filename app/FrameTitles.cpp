#include "app/FrameTitles.h"

#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

namespace sabrel::app {

void putTitleOnFrame(QGroupBox& box) {
    // Fusion and the other Linux styles set the title above the frame, flush left; the styles of the
    // Windows family put it on the frame's top line already.
    if (box.style()->name().startsWith(QStringLiteral("windows"), Qt::CaseInsensitive))
        return;
    // One style for every such box, owned by the application, so that it outlives every window.
    static QPointer<QStyle> classic;
    if (!classic) {
        classic = QStyleFactory::create(QStringLiteral("Windows"));
        if (!classic)
            return;
        classic->setParent(QCoreApplication::instance());
    }
    box.setStyle(classic);
}

} // namespace sabrel::app
