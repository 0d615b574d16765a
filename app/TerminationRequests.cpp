/*
 * Turns SIGTERM and SIGINT into a close of the main window: the handler only writes a byte to a
 * non-blocking pipe, and a socket notifier on its read end closes the window from the event loop.
 * startUp must run before closeOnRequest, which does nothing without the pipe; shutDown restores
 * the earlier handlers and closes the pipe. On Windows all three do nothing.
 */
#include "app/TerminationRequests.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sabrel::app::TerminationRequests {

#ifndef _WIN32
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
int requestPipe[2] = {-1, -1};
struct sigaction previousActions[std::size(kSignals)];

void onRequest(int) {
    // write may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request; dropping this one loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(requestPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void startUp() {
    if (requestPipe[0] >= 0 || pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onRequest;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &previousActions[i]);
    }
}

void shutDown() {
    if (requestPipe[0] < 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previousActions[i], nullptr);
    ::close(requestPipe[0]);
    ::close(requestPipe[1]);
    requestPipe[0] = requestPipe[1] = -1;
}

void closeOnRequest(QWidget& window) {
    if (requestPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(requestPipe[0], QSocketNotifier::Read, &window);
    QPointer<QWidget> target(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [target] {
        char bytes[64];
        // Reads until the non-blocking pipe is empty, so several requests close the window once
        // per wakeup.
        while (::read(requestPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (target)
            target->close();
    });
}

#else

void startUp() {}
void shutDown() {}
void closeOnRequest(QWidget&) {}

#endif

} // namespace sabrel::app::TerminationRequests
