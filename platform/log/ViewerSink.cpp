/*
 * Sends records to a viewer over one non-blocking TCP socket. The constructor connects and starts
 * a sender thread. write turns each record into a JSON line and queues it. run takes lines from
 * the queue in order and sends each whole. flush_ and the destructor wait on idle_ for the queue
 * to drain. The queue, its byte count and the sending_, closing_ and finished_ flags are shared
 * under queueMutex_. abort_ is atomic because sendWhole reads it without the lock.
 */
#include "platform/log/ViewerSink.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sabrel::log {
namespace {

// Connects with a time limit; returns the socket, non-blocking, or -1.
int connectWithin(const TcpEndpoint& endpoint) {
    addrinfo hints{};
    // AF_UNSPEC lets every IPv4 and IPv6 address be tried, in getaddrinfo's order, until one
    // connects.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = endpoint.host.toUtf8();
    const QByteArray port = QByteArray::number(endpoint.port);
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;

    int fd = -1;
    // The full timeout applies to each address, so two slow failures at the default 30000 ms can
    // hold the constructor for about 60 s.
    const int timeoutMs = int(endpoint.timeout.count());
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // The socket is non-blocking from the start. connect then returns EINPROGRESS and poll can
        // enforce the limit; sends stay non-blocking afterwards.
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            // A writable socket only means the connect finished; SO_ERROR tells whether it
            // succeeded.
            ok = poll(&p, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
                 err == 0;
        }
        if (!ok) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// How often a wait for the viewer looks whether the sink is closing.
constexpr std::chrono::milliseconds kPollSlice{100};

} // namespace

ViewerSink::ViewerSink(const TcpEndpoint& endpoint)
    : fd_(connectWithin(endpoint)), stallLimit_(std::min(endpoint.timeout, kStallLimit)) {
    // With no socket there is no thread. finished_ makes write drop records and lets flush and the
    // destructor return at once.
    if (fd_ >= 0)
        sender_ = std::thread([this] { run(); });
    else
        finished_ = true;
}

ViewerSink::~ViewerSink() {
    std::unique_lock lock(queueMutex_);
    closing_ = true;
    wake_.notify_one();
    // What is queued goes out unless the viewer keeps us waiting.
    if (!idle_.wait_for(lock, kCloseWait, [this] { return finished_; }))
        abort_ = true;
    lock.unlock();
    if (sender_.joinable())
        sender_.join();
}

void ViewerSink::write(const Record& record) {
    {
        std::lock_guard lock(queueMutex_);
        // Checked before building the JSON, so a record that would be dropped costs nothing.
        if (finished_ || closing_)
            return; // never connected, failed, or closing: dropped
    }
    std::string line = toJsonLine(record); // built outside the lock: the sender may be waiting for it
    std::lock_guard lock(queueMutex_);
    // Checked again because the sender may have finished or closing may have begun while the line
    // was built.
    if (finished_ || closing_)
        return;
    // A record larger than the whole queue still goes when it is alone.
    if (!queue_.empty() && queuedBytes_ + line.size() > kQueueLimit)
        return;
    queuedBytes_ += line.size();
    queue_.push_back(std::move(line));
    wake_.notify_one();
}

void ViewerSink::run() {
    while (true) {
        std::string line;
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
            // On closing, what is still queued goes out first; the loop ends only with an empty
            // queue.
            if (queue_.empty())
                break; // closing, and everything went out
            line = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= line.size();
            // The queue may already be empty while this line is on its way, so sending_ stops
            // flush_ from treating the sink as idle.
            sending_ = true;
        }
        // Sent without the lock, so write can keep queueing meanwhile.
        if (!sendWhole(line))
            break; // lost, stalled or aborted: no reconnection, the rest is dropped
        std::lock_guard lock(queueMutex_);
        sending_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
    // After this, finished_ makes every later write drop its record.
    close(fd_);
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    queuedBytes_ = 0;
    sending_ = false;
    finished_ = true;
    idle_.notify_all();
}

void ViewerSink::flush_() {
    std::unique_lock lock(queueMutex_);
    idle_.wait_for(lock, kCloseWait, [this] { return finished_ || (queue_.empty() && !sending_); });
}

bool ViewerSink::sendWhole(const std::string& line) {
    // The stall limit is counted per record, from its first send attempt.
    const auto deadline = std::chrono::steady_clock::now() + stallLimit_;
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Any error other than would-block means the connection is lost.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || abort_)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        // Waiting in slices of at most 100 ms lets abort_ be seen soon. poll's result is not
        // needed because the next send decides.
        poll(&p, 1, int(std::min(left, kPollSlice).count()));
    }
    return true;
}

} // namespace sabrel::log
