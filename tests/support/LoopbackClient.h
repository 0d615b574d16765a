#pragma once
// The HTTP client side of the tests that talk to the fake service.

#include "platform/http/HttpClient.h"
#include "tests/support/FakeService.h"

#include <cstdint>

namespace sabrel::test {

// Makes TLS connections trust the fake service's certificate authority (process-wide).
inline void trustFakeService() {
    http::setCaFile(QString::fromStdString(FakeService::caFile()));
}

// A client aimed at a port of 127.0.0.1 with a data request linked to it, set up the way every request
// of the program uses one.
struct LoopbackClient {
    http::HttpClient client;
    http::DataRequest request{&client};

    explicit LoopbackClient(std::uint16_t port, bool ssl = true) {
        client.MultiThreaded = true;
        client.AutoConnect = true;
        client.UseSSL = ssl;
        client.ServerAddr = QStringLiteral("127.0.0.1");
        client.ServerPort = QString::number(port);
        request.request().setHost(client.ServerAddr);
    }
};

} // namespace sabrel::test
