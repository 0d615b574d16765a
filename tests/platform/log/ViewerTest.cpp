// The logger against a real viewer socket on 127.0.0.1:4228.
#include "platform/log/Logger.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sabrel::log;

namespace {

// A minimal viewer: listens on the fixed port and collects what one connection sends.
class Viewer {
public:
    Viewer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(4228);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1:4228";
    }
    ~Viewer() {
        if (conn_ >= 0)
            close(conn_);
        close(fd_);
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
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::instance().setConnections(QStringLiteral("tcp()")); }
    void TearDown() override { Logger::instance().setEnabled(false); }
};

} // namespace

TEST_F(ViewerTest, ViewerReceivesProcessEntryThenMessagesInOrder) {
    Viewer viewer;
    Logger::instance().setEnabled(true);
    ASSERT_TRUE(viewer.accept(5000));
    mainLog().enterProcess();
    mainLog().logMessage(QString::fromUtf8("token : ทดสอบ"));
    mainLog().logMessage(QStringLiteral("RtcDataRequestDataReceived>200 OK\r\n{\"a\":1}"));
    std::thread([] {
        mainLog().logError(QStringLiteral("JWT Error : Malformed Compact Serialization"));
    }).join();
    Logger::instance().setEnabled(false);

    const auto lines = viewer.readAll();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["kind"], "enterProcess");
    EXPECT_EQ(lines[0]["title"], "log_viewer_test");
    EXPECT_EQ(lines[1]["kind"], "enterThread");
    EXPECT_EQ(lines[1]["title"], "Main Thread");
    EXPECT_EQ(lines[2]["kind"], "message");
    EXPECT_EQ(lines[2]["title"], "token : ทดสอบ");
    EXPECT_EQ(lines[3]["title"], "RtcDataRequestDataReceived>200 OK\r\n{\"a\":1}");
    EXPECT_EQ(lines[4]["kind"], "error");
    EXPECT_EQ(lines[4]["title"], "JWT Error : Malformed Compact Serialization");
    for (const auto& line : lines) {
        EXPECT_EQ(line["source"], "Main");
        EXPECT_EQ(line["app"], "log_viewer_test");
        EXPECT_FALSE(line["host"].get<std::string>().empty());
        EXPECT_FALSE(line["time"].get<std::string>().empty());
    }
}

TEST_F(ViewerTest, WithoutAViewerLoggingGoesOnAndNothingReconnects) {
    Logger::instance().setEnabled(true); // refused: the one attempt is spent
    for (int i = 0; i < 100; ++i)
        mainLog().logMessage(QStringLiteral("dropped %1").arg(i));

    Viewer late;
    mainLog().logMessage(QStringLiteral("still dropped"));
    EXPECT_FALSE(late.accept(300));
}

TEST_F(ViewerTest, AViewerThatGoesAwayCostsOnlyTheDroppedRecords) {
    Viewer viewer;
    Logger::instance().setEnabled(true);
    ASSERT_TRUE(viewer.accept(5000));
    mainLog().logMessage(QStringLiteral("first"));
    EXPECT_NE(viewer.readSome().find("\"first\""), std::string::npos);
    viewer.dropConnection();

    // The peer's reset shows on a later send; none of this may raise or end the process (SIGPIPE).
    for (int i = 0; i < 200; ++i)
        mainLog().logMessage(QStringLiteral("after the viewer left %1").arg(i));
    EXPECT_FALSE(viewer.accept(300)) << "the logger must not reconnect";
}
