#pragma once

#include "platform/log/Connections.h"
#include "platform/log/Record.h"

namespace sabrel::log {

// Sends records to a log viewer over TCP, one JSON line each, synchronously on the logging thread.
// It makes one connection attempt when it is created and never reconnects: when the attempt fails, or a
// send fails or times out later, every further record is dropped. Failures never reach the program.
class ViewerSink final : public RecordSink {
public:
    explicit ViewerSink(const TcpEndpoint& endpoint);
    ~ViewerSink() override;

    bool isConnected();

private:
    void write(const Record& record) override;
    void closeSocket();

    int fd_ = -1;
};

} // namespace sabrel::log
