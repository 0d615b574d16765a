#include "platform/crash/GuardedApplication.h"

#include "platform/crash/CrashReporter.h"

namespace sabrel::crash {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        report(error);
    } catch (...) {
        reportUnknown();
    }
    return false;
}

} // namespace sabrel::crash
