// Program entry.
#include "app/MainFormUnit.h"
#include "platform/log/Logger.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    auto& logger = sabrel::log::Logger::instance();
    logger.setConnections(QStringLiteral("tcp()"));
    logger.setEnabled(true);
    sabrel::log::mainLog().enterProcess();

    QApplication app(argc, argv);
    sabrel::app::TMainForm window;
    window.show();
    return app.exec();
}
