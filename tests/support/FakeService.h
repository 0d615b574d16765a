#pragma once
// A fake HTTP(S) service on 127.0.0.1 for tests: scripted replies per path and the raw bytes of every
// request received.
//
//     sabrel::test::FakeService service;                    // TLS on an ephemeral port
//     sabrel::http::setCaFile(service.caFile());            // trust the test CA (process-wide)
//     sabrel::test::Reply reply;
//     reply.status = 404; reply.statusText = "Not Found"; reply.body = R"({"error":"none"})";
//     reply.portions = {5, 5};                              // 5 bytes, 5 bytes, then the rest
//     reply.portionGap = std::chrono::milliseconds(20);
//     service.reply("/api/x", reply);                       // exact target first, then the path before '?'
//     ... send a request to service.host():service.port() ...
//     service.waitForRequests(1, std::chrono::seconds(5));
//     EXPECT_EQ(service.requests()[0], "GET /api/x?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n...\r\n\r\n");
//
// A target without a scripted reply gets the default reply (404 "Not Found", empty body). Each reply
// carries "Content-Length" first among its fields, unless its own fields name one or it is endless.
// Connections stay open for further requests until the client closes them. ClosedPort gives a port that
// refuses connections.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sabrel::test {

struct Reply {
    int status = 200;
    std::string statusText = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Waited before anything of the reply is sent.
    std::chrono::milliseconds delay{0};
    // The body goes out in parts of these sizes, then the rest; portionGap passes between parts.
    std::vector<std::size_t> portions;
    std::chrono::milliseconds portionGap{0};
    // Read the request and never answer; the connection stays open until the service stops.
    bool silent = false;
    // Send the body over and over, without a Content-Length of the service's own, until the client hangs
    // up or the service stops.
    bool endless = false;
};

// A reply with a JSON body, labelled as such.
Reply jsonReply(const std::string& body, int status = 200, const std::string& statusText = "OK");
// A reply with a body and no fields but the length.
Reply textReply(const std::string& body, int status = 200, const std::string& statusText = "OK");
// A reply that never comes.
Reply silentReply();

class FakeService {
public:
    enum class Transport { Tls, Plain };

    explicit FakeService(Transport transport = Transport::Tls);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const { return port_; }

    // A PEM file holding the certificate authority that signed the service's certificate (for 127.0.0.1
    // and localhost). One per test process.
    static const std::string& caFile();

    void reply(const std::string& path, Reply reply);
    void setDefaultReply(Reply reply);

    // The raw bytes of each request received so far (request line, header, body), in order of arrival.
    std::vector<std::string> requests() const;
    // True once `count` requests have arrived, false when `timeout` passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Tls;
    void acceptLoop();
    void serve(int fd);
    Reply replyFor(const std::string& target) const;
    bool pause(std::chrono::milliseconds duration); // false when the service stops meanwhile

    std::unique_ptr<Tls> tls_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, Reply> replies_;
    Reply defaultReply_;
    std::vector<std::string> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 that refuses connections for as long as this object lives (bound, never listening).
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace sabrel::test
