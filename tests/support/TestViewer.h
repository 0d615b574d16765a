#pragma once
// A minimal log viewer for the tests: listens on 127.0.0.1 and collects what one connection sends (or,
// left alone, stops reading). Header-only; a test that includes it links nlohmann_json.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sabrel::test {

class Viewer {
public:
    // Port 0 takes a free one. Without `listening` the port is held but refuses connections until
    // listen() is called.
    explicit Viewer(quint16 port = 0, bool listening = true) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            ADD_FAILURE() << "cannot bind 127.0.0.1:" << port;
        port_ = ntohs(a.sin_port);
        if (listening)
            listen();
    }
    ~Viewer() {
        if (conn_ >= 0)
            close(conn_);
        close(fd_);
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    quint16 port() const { return port_; }
    // The logger's connection string for this viewer.
    QString connections() const { return QStringLiteral("tcp(port=%1)").arg(port_); }

    void listen() {
        if (::listen(fd_, 4) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1:" << port_;
    }
    // True when a client connected within `ms`.
    bool accept(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        conn_ = ::accept(fd_, nullptr, nullptr);
        return conn_ >= 0;
    }
    // Reads until the client closes and returns the lines received.
    std::vector<nlohmann::json> readAll() {
        std::string data;
        char buf[4096];
        ssize_t n;
        while ((n = read(conn_, buf, sizeof buf)) > 0)
            data.append(buf, std::size_t(n));
        std::vector<nlohmann::json> lines;
        std::size_t start = 0, end;
        while ((end = data.find('\n', start)) != std::string::npos) {
            lines.push_back(nlohmann::json::parse(data.substr(start, end - start)));
            start = end + 1;
        }
        EXPECT_EQ(start, data.size()) << "a record without its line end";
        return lines;
    }
    // Everything sent until the client closes the connection; nothing when it stays open for `ms`.
    std::optional<std::string> readUntilClosed(int ms) {
        std::string data;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[65536];
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{conn_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) != 1)
                return std::nullopt;
            const ssize_t n = read(conn_, buf, sizeof buf);
            if (n <= 0)
                return data;
            data.append(buf, std::size_t(n));
        }
    }
    std::string readSome() {
        char buf[4096];
        const ssize_t n = read(conn_, buf, sizeof buf);
        return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    }
    void dropConnection() {
        close(conn_);
        conn_ = -1;
    }

private:
    int fd_ = -1;
    int conn_ = -1;
    quint16 port_ = 0;
};

} // namespace sabrel::test
