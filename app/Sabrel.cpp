// Program entry. The main window is still an empty placeholder; the booking window replaces it.
#include "platform/log/Logger.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    auto& logger = sabrel::log::Logger::instance();
    logger.setConnections(QStringLiteral("tcp()"));
    logger.setEnabled(true);
    sabrel::log::mainLog().enterProcess();

    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("MainForm"));
    window.resize(1340, 780);
    window.show();
    return app.exec();
}
