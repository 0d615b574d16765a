// How long logging holds the thread that logs while the log viewer has stopped reading: a viewer on a
// free port of 127.0.0.1 accepts the connection and never reads; the program logs RECORDS records of
// 4 KiB (a request trace each). Prints the total time spent in the logging calls and the longest call.
//
//   log_viewer [RECORDS]      (5000, about 20 MiB: more than the socket buffers hold)

#include "platform/log/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 5000;

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 1;

    auto& logger = sabrel::log::Logger::instance();
    logger.setConnections(QStringLiteral("tcp(port=%1)").arg(ntohs(a.sin_port)));
    logger.setEnabled(true);
    const int viewer = accept(listener, nullptr, nullptr); // and never reads

    const QString title = QStringLiteral("RtcDataRequestDataReceived>") + QString(4096, u'x');
    double total = 0;
    double longest = 0;
    for (int i = 0; i < records; ++i) {
        const auto start = Clock::now();
        sabrel::log::mainLog().logMessage(title);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        total += s;
        longest = std::max(longest, s);
    }
    const auto start = Clock::now();
    logger.setEnabled(false);
    const double closing = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d records of 4 KiB to a viewer that does not read: %.3f s in logging calls, longest call "
                "%.3f s; disabling the logger %.3f s\n",
                records, total, longest, closing);
    close(viewer);
    close(listener);
    return 0;
}
