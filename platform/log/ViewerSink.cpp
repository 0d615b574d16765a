#include "platform/log/ViewerSink.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace sabrel::log {
namespace {

// Connects with a time limit; returns the socket, or -1.
int connectWithin(const TcpEndpoint& endpoint) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = endpoint.host.toUtf8();
    const QByteArray port = QByteArray::number(endpoint.port);
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;

    int fd = -1;
    const int timeoutMs = int(endpoint.timeout.count());
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            ok = poll(&p, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
                 err == 0;
        }
        if (!ok) {
            close(fd);
            fd = -1;
            continue;
        }
        fcntl(fd, F_SETFL, flags);
        timeval tv{};
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    freeaddrinfo(found);
    return fd;
}

} // namespace

ViewerSink::ViewerSink(const TcpEndpoint& endpoint) : fd_(connectWithin(endpoint)) {}

ViewerSink::~ViewerSink() {
    closeSocket();
}

bool ViewerSink::isConnected() {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void ViewerSink::write(const Record& record) {
    if (fd_ < 0)
        return;
    const std::string line = toJsonLine(record);
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closeSocket(); // lost or timed out: no reconnection, later records are dropped
            return;
        }
        sent += std::size_t(n);
    }
}

void ViewerSink::closeSocket() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace sabrel::log
