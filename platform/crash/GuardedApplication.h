#pragma once

#include <QApplication>

namespace sabrel::crash {

// The application object of a program that uses the crash reporter: an exception that escapes the
// delivery of an event (an event handler, a queued slot, a timer) is reported and the event counts as not
// handled. Handlers still run their bodies in guarded(); this is the net under the ones that do not.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace sabrel::crash
