#pragma once

#include "platform/log/Connections.h"
#include "platform/log/Record.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace sabrel::log {

// Sends records to a log viewer over TCP, one JSON line each. It makes one connection attempt when it is
// created and never reconnects. Logging never waits for the viewer: a record goes to a bounded queue that
// the connection's own thread sends from, in order. A viewer that does not take a record whole within
// kStallLimit (or the connection's shorter time-out) counts as a failed connection, as does a lost one:
// what is queued and every later record are dropped. Records that find the queue full are dropped too.
// Failures never reach the program.
class ViewerSink final : public RecordSink {
public:
    static constexpr std::chrono::milliseconds kStallLimit{5000};
    static constexpr std::size_t kQueueLimit = 8 * 1024 * 1024; // bytes of JSON lines waiting
    // How long closing, or a flush, waits for the queue to go out: closing then gives up on the rest.
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    explicit ViewerSink(const TcpEndpoint& endpoint);
    ~ViewerSink() override;

private:
    void write(const Record& record) override;
    // Waits, at most kCloseWait, until every record queued so far has gone out (or the connection failed).
    void flush_() override;
    void run();
    bool sendWhole(const std::string& line);

    int fd_ = -1; // set before the thread starts, closed by it
    std::chrono::milliseconds stallLimit_;

    std::mutex queueMutex_;
    std::condition_variable wake_; // a record queued, or closing
    std::condition_variable idle_; // everything queued has gone out, or the thread has finished
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool sending_ = false; // a record taken from the queue is on its way
    bool closing_ = false;
    bool finished_ = false;
    std::atomic<bool> abort_{false}; // stop sending now, even in the middle of a record

    std::thread sender_;
};

} // namespace sabrel::log
